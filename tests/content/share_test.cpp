// Shared packages in process, against loopback stand-ins of the game
// vendor's hosts, the Fabric services and the content platforms: building a
// package from an instance (what is named, what is only listed, the
// configuration archive and its limit), importing hostile packages, and the
// round trip of an instance's content and configuration into a new one.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "content/install.hpp"
#include "content/share_build.hpp"
#include "content/share_import.hpp"
#include "core/archive.hpp"
#include "instances/records.hpp"
#include "runtime/tasks.hpp"
#include "state/content_store.hpp"
#include "state/instance_store.hpp"
#include "support/fabric_world.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/platform_world.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PlatformWorld;

// Runs build_share_export, build_config_archive and import_shared_package in process and judges
// them by manifests, error texts, warnings, files on disk and recorded events. One ShareWorld of
// loopback servers is shared by the whole suite, while each test gets a new fixture with its own
// home, AppState, sink and task pool. SetUp must point the state's endpoints at that world before
// a helper installs or imports something. Since the servers outlive a test, the requests they
// recorded are cleared there, and a fault set in a test has to be cleared by that same test.
struct ShareWorld {
  // The lambda is called on the spot, which lets the spec be filled field by field inside a
  // default member initialiser.
  test::LoopbackMirror mirror{[] {
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.asset_count = 4;
    return spec;
  }()};
  test::FabricWorld loaders{{"1.21.11"}};
  PlatformWorld platforms;

  // The three servers are applied in turn to the same Endpoints object, so a caller needs one call
  // to redirect a state.
  void apply_to(state::Endpoints& e) const {
    mirror.apply_to(e);
    loaders.apply_to(e);
    platforms.apply_to(e);
  }
};

// The names of an archive's entries, in order.
std::vector<std::string> entry_names(const std::string& bytes) {
  // The result of next() has two layers: a false outer value ends the loop on a read error, a
  // false inner value marks the end of the archive. After an error the names read so far are
  // returned, so a damaged archive shows up as a short list in the caller's comparison.
  std::vector<std::string> out;
  auto reader = core::ArchiveReader::over_memory(bytes, core::ArchiveReader::Kind::Zip);
  // EXPECT does not leave the function, so the explicit return below is what keeps a failed reader
  // from being used.
  EXPECT_TRUE(reader) << reader.error().display();
  if (!reader) return out;
  while (auto e = reader->next()) {
    if (!*e) break;
    out.push_back((*e)->name);
  }
  return out;
}

// Gives the same bytes for the same seed on every platform: the standard fixes the output of
// mt19937, and the low byte is taken by hand because the results of the standard distributions are
// not fixed.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

class Share : public ::testing::Test {
 protected:
  // Held by pointer so that the servers come up in SetUpTestSuite and go down in
  // TearDownTestSuite, not during static initialisation.
  static inline std::unique_ptr<ShareWorld> world;
  static void SetUpTestSuite() { world = std::make_unique<ShareWorld>(); }
  static void TearDownTestSuite() { world.reset(); }

  // The order of these members matters: state is made from home, and app is built from state, sink
  // and pool. Destruction runs the other way round, so app goes first and home last.
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, sink, pool};

  // Runs before each test body, so the endpoints and the key are in place when the first helper
  // installs something.
  void SetUp() override {
    world->apply_to(state->endpoints);
    state->config.curseforge_api_key = PlatformWorld::kCurseForgeKey;
    // Tests that check the exact requests, or that there were none, depend on this, because the
    // shared servers still hold those of the previous test.
    world->platforms.clear_requests();
  }

  fs::path game(const std::string& id) const { return state::instance_game_dir(state->data_dir, id); }
  // Uses EXPECT because ASSERT returns without a value and compiles only in functions returning
  // void.
  state::Instance fabric_instance(const std::string& name) {
    auto made = instances::create_new_instance(
        *state, {name, PlatformWorld::kGameVersion, state::Loader::Fabric, world->loaders.loader_version(state::Loader::Fabric)});
    EXPECT_TRUE(made) << made.error().display();
    return *made;
  }
  // A failed ASSERT here ends this helper, not the test that called it; the test is marked as
  // failed but runs on. The world name is given for a data pack, whose target is a single world of
  // the instance.
  void install(const std::string& id, const std::string& project, const std::string& version,
               state::ContentType type = state::ContentType::Mod, std::optional<std::string> world_name = std::nullopt) {
    InstallRequest r;
    r.project_id = project;
    r.version_id = version;
    r.project_type = type;
    r.target.value = Target::Instance{id, world_name};
    auto done = install_content(app, r, true);
    ASSERT_TRUE(done) << done.error().display();
  }
  std::vector<state::Instance> instances() {
    // The guard lives until the return value has been built, so the database stays locked while
    // the list is read.
    auto db = state->db.lock();
    return *state::list_instances(*db, state->data_dir);
  }
  // Parses the text into the typed manifest that import_shared_package takes, so a hostile test
  // package must at least be well-formed for this reader.
  ShareManifest manifest(const std::string& text) {
    auto m = core::json::read_text_as<ShareManifest>(text);
    EXPECT_TRUE(m) << m.error().display();
    return *m;
  }
  // (event, state[ error]) of the instance events, in order.
  std::vector<std::string> course() const {
    // Other events are passed over. A game-state payload with state "stopped" and a non-null error
    // becomes "stopped error", with a null error just "stopped".
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink.events()) {
      if (name == "instances-changed") out.push_back(name);
      if (name == "game-state") out.push_back(std::string(payload["state"]) + (payload["error"].is_null() ? "" : " error"));
    }
    return out;
  }
};

TEST_F(Share, BuildNamesPlatformContentAndListsTheRest) {
  auto inst = fabric_instance("Source");
  const fs::path g = game(inst.id);
  // One project is installed, yet kChainB and kChainC are expected in the manifest below: content
  // that came in as a dependency is named like content that was chosen.
  install(inst.id, PlatformWorld::kChainA, PlatformWorld::kChainAVersion);
  fs::create_directories(g / "saves/Harbour World/datapacks");
  install(inst.id, PlatformWorld::kDataPack, PlatformWorld::kDataPackVersion, state::ContentType::DataPack, "Harbour World");
  // Recognised on Modrinth by its hash alone, no row before the build.
  test::write_file(g / "mods/lantern.jar", world->platforms.modrinth_file(PlatformWorld::kNewerVersion));
  // Neither a row nor a known hash belongs to this file, so the manifest can do no more than list
  // its name as skipped.
  test::write_file(g / "mods/own.jar", "made by hand");
  // A disabled file is expected in neither set below: it is not named for download and not
  // reported as skipped.
  test::write_file(g / "mods/off.jar.disabled", "disabled");
  // Left out of both sets too, although it is an enabled jar without a row, just like own.jar.
  test::write_file(g / "mods/quarrytide-menu.jar", "menu");
  fs::create_directories(g / "resourcepacks/Folder Pack");
  // The row has a platform, project and version, but the entry on disk is a folder, and it is
  // expected among the skipped ones all the same.
  ASSERT_TRUE(state::upsert_instance_content(*state, inst.id,
                                             {"resourcepacks/Folder Pack", state::ContentType::ResourcePack, state::Platform::Modrinth,
                                              "folderpk", "folderv1", "Folder Pack", std::nullopt, std::nullopt}));
  test::write_file(g / "mods/plugin.jar", "hangar");
  // A complete Hangar row does not make the file nameable in the manifest; it ends up in the
  // skipped list.
  ASSERT_TRUE(state::upsert_instance_content(*state, inst.id,
                                             {"mods/plugin.jar", state::ContentType::Mod, state::Platform::Hangar, "owner/plugin",
                                              "1.0", "Plugin", std::nullopt, std::nullopt}));

  auto built = build_share_export(*state, inst.id, false);
  ASSERT_TRUE(built) << built.error().display();
  const auto& m = built->manifest;
  EXPECT_EQ(m.mc_version, "1.21.11");
  EXPECT_EQ(m.loader, state::Loader::Fabric);
  EXPECT_EQ(m.loader_version, inst.loader_version);
  std::set<std::string> named;
  // Folds each entry into one string, such as "project@version in Harbour World", so a lost or
  // wrong world fails the comparison too. Sets are used because the order of the entries is not
  // part of the check.
  for (const auto& e : m.content) named.insert(e.project_id + "@" + e.version_id + (e.world ? " in " + *e.world : ""));
  EXPECT_EQ(named, (std::set<std::string>{std::string(PlatformWorld::kChainA) + "@" + PlatformWorld::kChainAVersion,
                                          std::string(PlatformWorld::kChainB) + "@" + PlatformWorld::kChainBVersion,
                                          std::string(PlatformWorld::kChainC) + "@" + PlatformWorld::kChainCVersion,
                                          std::string(PlatformWorld::kTwoVersions) + "@" + PlatformWorld::kNewerVersion,
                                          std::string(PlatformWorld::kDataPack) + "@" + PlatformWorld::kDataPackVersion + " in Harbour World"}));
  std::set<std::string> skipped(m.skipped.begin(), m.skipped.end());
  // The skipped list carries file names, not titles: the Hangar row is titled "Plugin" but appears
  // as "plugin.jar".
  EXPECT_EQ(skipped, (std::set<std::string>{"own.jar", "Folder Pack", "plugin.jar"}));
  // The last argument was false, so no archive is attached and its size stays 0.
  EXPECT_FALSE(built->files);
  EXPECT_EQ(built->files_size, 0u);

  EXPECT_EQ(build_share_export(*state, "no-such-instance", false).error().display(), "Instanz nicht gefunden.");
}

TEST_F(Share, BuildIsMadeFromExistingRowsWhenModrinthFails) {
  auto inst = fabric_instance("Offline");
  install(inst.id, PlatformWorld::kChainC, PlatformWorld::kChainCVersion);
  test::write_file(game(inst.id) / "mods/lantern.jar", world->platforms.modrinth_file(PlatformWorld::kNewerVersion));
  // The fault is set after the install above, which itself needs the platform to answer.
  world->platforms.set_fault("/modrinth", 500);
  auto built = build_share_export(*state, inst.id, false);
  // Cleared before the first assertion: a failing ASSERT leaves the test at once, and the fault
  // would stay in the shared world for the tests that follow.
  world->platforms.clear_faults();
  ASSERT_TRUE(built) << built.error().display();
  ASSERT_EQ(built->manifest.content.size(), 1u);
  EXPECT_EQ(built->manifest.content[0].project_id, PlatformWorld::kChainC);
  // The same bytes are named by their hash in the test before; with the lookup failing they fall
  // back to the skipped list, and the build still succeeds.
  EXPECT_EQ(built->manifest.skipped, std::vector<std::string>{"lantern.jar"});
}

TEST_F(Share, ConfigArchiveHoldsBothFoldersAndNeverFollowsALink) {
  const fs::path g = home.root() / "game";
  const fs::path outside = home.root() / "outside";
  test::write_file(outside / "secret.txt", "secret");
  // The result holds an optional: the call succeeds, and the empty optional inside says that there
  // is nothing to pack.
  EXPECT_FALSE(*build_config_archive(g));  // neither folder: no archive
  fs::create_directories(g / "config");
  auto empty = build_config_archive(g);
  // An existing but empty folder is a different case from a missing one: it gives an archive, just
  // one without entries.
  ASSERT_TRUE(empty && *empty);
  // Nothing but the end record of the central directory.
  EXPECT_EQ(**empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  test::write_file(g / "config/sub/a.toml", "a = 1");
  test::write_file(g / "config/top.json", "{}");
  // One link to a file and one to a folder, both pointing out of the game folder. Following either
  // would put secret.txt or its contents into a package meant for others.
  fs::create_symlink(outside / "secret.txt", g / "config/linked.txt");
  fs::create_directory_symlink(outside, g / "config/linked-dir");
  test::write_file(g / "defaultconfigs/d.toml", "d = 2");
  auto archive = build_config_archive(g);
  ASSERT_TRUE(archive) << archive.error().display();
  auto names = entry_names(**archive);
  // Compared as a set because the order of siblings is not fixed. The top folders have no entry of
  // their own, while the subfolder has one.
  std::set<std::string> set(names.begin(), names.end());
  EXPECT_EQ(set, (std::set<std::string>{"config/sub/", "config/sub/a.toml", "config/top.json", "defaultconfigs/d.toml"}));
  // The one order that does count: a folder's entry comes before the files in it.
  const auto dir_at = std::find(names.begin(), names.end(), "config/sub/");
  EXPECT_LT(dir_at, std::find(names.begin(), names.end(), "config/sub/a.toml"));

  // A linked folder itself is left out as well.
  fs::remove_all(g / "defaultconfigs");
  fs::create_directory_symlink(outside, g / "defaultconfigs");
  names = entry_names(**build_config_archive(g));
  // Counting by prefix catches an entry for the link itself as well as anything reached through
  // it.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("defaultconfigs"); }), 0);
}

TEST_F(Share, ConfigArchiveLimitIsEightMebibytes) {
  const fs::path g = home.root() / "game";
  // One buffer, 1 MiB longer than the limit, serves the whole search: each attempt writes a prefix
  // of it, so a longer attempt only adds bytes at the end.
  const std::string seed_bytes = random_bytes(kMaxShareArchiveBytes + (1 << 20), 7);
  // Random bytes barely compress: find a file length (and name) giving an
  // archive of exactly the limit. Deflate's stored blocks make a few lengths
  // unreachable for one name; another name length shifts them.
  fs::path blob;
  size_t n = 0;
  bool found = false;
  for (size_t extra = 0; extra < 8 && !found; ++extra) {
    // Without this the blob of the previous name would still lie in the folder and be packed along
    // with the new one.
    fs::remove_all(g);
    blob = g / "config" / ("blob" + std::string(extra, 'x') + ".bin");
    // Starts 64 KiB below the limit, so that the first archive fits despite the ZIP headers and
    // the block headers of the compressed data.
    n = kMaxShareArchiveBytes - 65536;
    for (int i = 0; i < 8; ++i) {
      test::write_file(blob, seed_bytes.substr(0, n));
      auto a = build_config_archive(g);
      if (!a) break;  // past the limit: the length sits in a gap
      const uint64_t len = (*a)->size();
      if (len == kMaxShareArchiveBytes) {
        found = true;
        break;
      }
      // Every 16 KiB or so of data adds a block header: close in from below.
      const size_t delta = kMaxShareArchiveBytes - len;
      // Steps a little short of the gap, because added data brings its own overhead and
      // overshooting gives up this name. With 60000 bytes missing the step is 60000 - 20 - 8 =
      // 59972; at 64 or less the gap is added as it is.
      n += delta > 64 ? delta - delta / 3000 - 8 : delta;
    }
  }
  ASSERT_TRUE(found);
  // Packs the file left by the search once more: an archive of exactly the limit is accepted, so
  // the bound is inclusive.
  auto exact = build_config_archive(g);
  ASSERT_TRUE(exact) << exact.error().display();
  ASSERT_EQ((*exact)->size(), kMaxShareArchiveBytes);

  // One byte more of incompressible data is enough to cross the limit. The message still shows 8
  // MB on both sides, since the excess vanishes in whole megabytes.
  test::write_file(blob, seed_bytes.substr(0, n + 1));
  auto over = build_config_archive(g);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(),
            "Die Konfigurationsdateien sind zu groß (8 MB, max. 8 MB). Teile das Modpack ohne Konfiguration.");

  // Far larger folders stop as soon as the limit is passed: the size reached
  // is reported, not the size the whole folder would have given.
  test::write_file(blob, seed_bytes);
  // With blob this makes three files of about 9 MiB each, so a size taken from the whole folder
  // would read about 27 MB in the message below.
  test::write_file(g / "config/blob2.bin", seed_bytes);
  test::write_file(g / "config/blob3.bin", seed_bytes);
  EXPECT_EQ(build_config_archive(g).error().display(),
            "Die Konfigurationsdateien sind zu groß (8 MB, max. 8 MB). Teile das Modpack ohne Konfiguration.");
}

TEST_F(Share, HostilePackagesAreRefusedBeforeAnInstanceExists) {
  // A manifest without faults, used where the configuration text alone must be the cause of the
  // refusal.
  const std::string base = R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":"0.14.6","content":[]})";
  // Valid Base64 by every other rule, one group longer than any package may carry.
  const std::string too_long(kMaxShareArchiveText + 4, 'A');
  struct Case {
    std::string manifest;
    std::optional<std::string> files;
    std::string fault;
  };
  // Each case has a single fault. "Zg" lacks the "==" that its two characters need, and "Zm9v
  // YmFy" has a space, byte 32, at index 4. The version cases hold separators, parent steps or a
  // drive prefix, which would matter as soon as an id became part of a path.
  const Case cases[] = {
      {R"({"format":0,"mcVersion":"1.21.11","loader":"vanilla","content":[]})", std::nullopt,
       "Dieses Modpack braucht eine neuere QUARRYTIDE-Version."},
      {R"({"format":2,"mcVersion":"1.21.11","loader":"vanilla","content":[]})", std::nullopt,
       "Dieses Modpack braucht eine neuere QUARRYTIDE-Version."},
      {base, too_long, "Konfigurationsdateien unlesbar: zu lang (11184816 Zeichen, höchstens 11184812)."},
      {base, "Zg", "Konfigurationsdateien unlesbar: Invalid padding"},
      {base, "Zm9v YmFy", "Konfigurationsdateien unlesbar: Invalid symbol 32, offset 4."},
      {R"({"format":1,"mcVersion":"../../x","loader":"vanilla","content":[]})", std::nullopt, "Ungültige Versions-ID: ../../x"},
      {R"({"format":1,"mcVersion":"a/b","loader":"vanilla","content":[]})", std::nullopt, "Ungültige Versions-ID: a/b"},
      {R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":"../x","content":[]})", std::nullopt,
       "Ungültige Versions-ID: ../x"},
      {R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":"C:x","content":[]})", std::nullopt,
       "Ungültige Versions-ID: C:x"},
  };
  for (const auto& c : cases) {
    // The helper's parser accepts all these manifests, even format 0 and 2, so the refusal has to
    // come from the import itself.
    auto r = import_shared_package(app, "Hostile", manifest(c.manifest), c.files);
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_EQ(r.error().display(), c.fault);
  }
  // Checked once after the loop, which covers every case: no instance was created, no event sent
  // and no platform asked.
  EXPECT_TRUE(instances().empty());
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(world->platforms.requests().empty());
}

TEST_F(Share, HostileEntriesBecomeWarningsAndNeverReachAPathOrRequest) {
  auto r = import_shared_package(
      app, "Entries",
      manifest(R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":"0.14.6","content":[)"
               R"({"platform":"modrinth","projectId":"x","versionId":"../../v","projectType":"mod","title":"Climber"},)"
               R"({"platform":"modrinth","projectId":"a/b","versionId":"v","projectType":"mod"},)"
               R"({"platform":"modrinth","projectId":"p","versionId":"v","projectType":"datapack","title":"Up","world":"../.."},)"
               R"({"platform":"modrinth","projectId":"p","versionId":"v","projectType":"datapack","title":""},)"
               R"({"platform":"modrinth","projectId":"gone","versionId":"gone1","projectType":"mod","title":"Gone"}]})"),
      std::nullopt);
  // Bad entries do not fail the import; it returns an instance together with one warning per
  // entry.
  ASSERT_TRUE(r) << r.error().display();
  // Warnings keep the order of the entries. The second entry has no title and is shown by its
  // project id, whereas an empty title, as in the fourth, stays empty. The data pack without a
  // world is reported like one whose world is called "".
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             "\"Climber\": Ungültige Versions-ID: ../../v",
                             "\"a/b\": Ungültige Versions-ID: a/b",
                             "Datapack \"Up\" übersprungen: Welt \"../..\" gibt es hier nicht.",
                             "Datapack \"\" übersprungen: Welt \"\" gibt es hier nicht.",
                             "\"Gone\": Modrinth-Version nicht gefunden.",
                         }));
  // Only the last entry asked the platform.
  const auto asked = world->platforms.requests_under("/modrinth");
  // Needed because the loop below would pass without checking anything if no request had been
  // recorded.
  EXPECT_FALSE(asked.empty());
  for (const auto& path : asked) EXPECT_THAT(path, testing::HasSubstr("gone"));
  // The game itself was still installed, although not one of the five entries could be.
  EXPECT_TRUE(r->instance.version_id);
  EXPECT_EQ(course(), (std::vector<std::string>{"instances-changed", "installing", "stopped", "instances-changed"}));
}

TEST_F(Share, ConfigEntriesStayInTheirFolders) {
  const fs::path outside = home.root() / "outside";
  fs::create_directories(outside);
  // The three files and the subfolder at the top are proper content. The rest is well outside the
  // two folders, or climbs out by "..", by backslashes, by an absolute path or by a drive letter,
  // or is a link that points elsewhere.
  const std::string zip = test::make_zip({{"config/a.toml", "a"},
                                          {"config/sub/", "", test::ArchiveItem::Kind::Dir},
                                          {"config/sub/b.toml", "b"},
                                          {"defaultconfigs/d.toml", "d"},
                                          {"options.txt", "not configuration"},
                                          {"mods/evil.jar", "no"},
                                          {"config/../escape.txt", "x"},
                                          {"config/../../../escape.txt", "x"},
                                          {"config\\..\\..\\escape2.txt", "x"},
                                          {"/config/abs.txt", "x"},
                                          {"C:/config/drive.txt", "x"},
                                          {"config/link", "", test::ArchiveItem::Kind::Symlink, 0777, outside.string()}});
  // The package is accepted as a whole: entries that do not belong are dropped without failing the
  // import.
  auto r = import_shared_package(app, "Configs",
                                 manifest(R"({"format":1,"mcVersion":"1.21.11","loader":"vanilla","loaderVersion":"ignored","content":[]})"),
                                 core::base64_encode(zip));
  ASSERT_TRUE(r) << r.error().display();
  // The manifest gives a loader version, but a vanilla instance does not take it over.
  EXPECT_FALSE(r->instance.loader_version);
  const fs::path g = game(r->instance.id);
  // An exact listing, so it also shows that the link was not created and that no rejected name
  // turned up in a changed form.
  EXPECT_EQ(test::tree_of(g / "config"), (std::vector<std::string>{"a.toml", "sub/", "sub/b.toml"}));
  EXPECT_EQ(test::tree_of(g / "defaultconfigs"), std::vector<std::string>{"d.toml"});
  EXPECT_FALSE(fs::exists(g / "options.txt"));
  EXPECT_FALSE(fs::exists(g / "mods/evil.jar"));
  EXPECT_FALSE(fs::exists(g / "escape.txt"));
  EXPECT_FALSE(fs::exists(state->data_dir / "escape.txt"));
  // Stays empty as long as nothing was written through the link entry.
  EXPECT_TRUE(test::tree_of(outside).empty());
  // The import keeps the decoded archive in the cache under the instance's id while it works; it
  // must be gone afterwards.
  EXPECT_FALSE(fs::exists(state->data_dir / "cache" / ("shared-" + r->instance.id + ".zip")));
  std::vector<std::string> stages;
  for (const auto& p : sink.progress())
    if (p.stage == "Inhalte installieren" || p.stage == "Konfiguration entpacken")
      stages.push_back(p.stage + " " + std::to_string(p.done) + "/" + std::to_string(p.total));
  // Each stage is reported once even with nothing to count, and the content comes before the
  // configuration.
  EXPECT_EQ(stages, (std::vector<std::string>{"Inhalte installieren 0/0", "Konfiguration entpacken 0/0"}));
}

TEST_F(Share, OversizedOrBrokenArchivesFailAfterTheContentAndLeaveTheInstance) {
  // Each folder within the bound, both together beyond it.
  const std::string bomb = test::raw_zip({{"config/big", "x", 0100644, false, 0xC0000000u},
                                          {"defaultconfigs/big", "x", 0100644, false, 0xC0000000u}});
  const std::string vanilla = R"({"format":1,"mcVersion":"1.21.11","loader":"vanilla","content":[]})";
  auto r = import_shared_package(app, "Bomb", manifest(vanilla), core::base64_encode(bomb));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Das Archiv ist entpackt zu groß (6144 MB, höchstens 4096 MB).");
  // Valid Base64 of something that is no archive: it passes the checks made before an instance
  // exists and fails only when the ZIP is opened.
  auto not_zip = import_shared_package(app, "Not a zip", manifest(vanilla), core::base64_encode("no zip at all"));
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().kind(), core::ErrorKind::Zip);

  // Unlike the packages refused up front, each of these two failed imports leaves its instance
  // behind.
  const auto left = instances();
  ASSERT_EQ(left.size(), 2u);
  for (const auto& i : left) {
    EXPECT_FALSE(i.version_id);  // the game was never installed
    EXPECT_TRUE(test::tree_of(game(i.id) / "config").empty());
    // The cached archive is removed on the failing path as well.
    EXPECT_FALSE(fs::exists(state->data_dir / "cache" / ("shared-" + i.id + ".zip")));
  }
  // Holds both runs, as the sink is not cleared between them. The error is carried by the stopped
  // event, and the instance list is announced once more after it.
  EXPECT_EQ(course(), (std::vector<std::string>{"instances-changed", "installing", "stopped error", "instances-changed",
                                                "instances-changed", "installing", "stopped error", "instances-changed"}));
}

// A configuration archive that states far more than it weighs is refused
// before a byte of it is unpacked, however much room the disk has.
TEST_F(Share, AConfigurationBombIsRefusedBeforeUnpacking) {
  constexpr uint64_t kMiB = 1 << 20;
  // A run of equal bytes shrinks by roughly a thousand times under Deflate, so 1536 MiB of zeros
  // fit into a package of a few megabytes at most.
  const auto inflating = test::deflate_repeated('\0', 1536 * kMiB);
  const std::string bomb = test::raw_zip({{"config/a.toml", "a = 1"},
                                          {"config/big.toml", "", 0100644, false, std::nullopt, false, &inflating}});
  // Makes sure that the size limit for shared archives is not what refuses the package. The stated
  // 1536 MB are also below the 4096 MB bound, which leaves the ratio as the cause.
  ASSERT_LT(bomb.size(), kMaxShareArchiveBytes);
  // Reports 2^50 bytes of free space for any path, so a lack of room cannot be the reason for the
  // refusal either.
  auto plenty = [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{1} << 50; };
  const std::string vanilla = R"({"format":1,"mcVersion":"1.21.11","loader":"vanilla","content":[]})";
  auto r = import_shared_package(app, "Bomb", manifest(vanilla), core::base64_encode(bomb), plenty);
  ASSERT_FALSE(r);
  // The archive's own size is rounded up to whole megabytes: 1.5 MiB would be printed as 2 MB.
  EXPECT_EQ(r.error().display(),
            fmt::format("Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe (1536 MB aus {} MB, höchstens das "
                        "200-Fache).",
                        (bomb.size() + kMiB - 1) / kMiB));
  const auto left = instances();
  ASSERT_EQ(left.size(), 1u);
  // Not even the small, harmless a.toml is there, although it comes first in the archive: the
  // check covers all entries before the first is written.
  EXPECT_TRUE(test::tree_of(game(left[0].id) / "config").empty());
}

TEST_F(Share, AnEmptyConfigFolderTravelsAsNoConfiguration) {
  auto source = fabric_instance("Bare");
  fs::create_directories(game(source.id) / "config");
  auto built = build_share_export(*state, source.id, true);
  // The folder exists, so files is set, holding the archive without entries; the import below has
  // to cope with exactly that.
  ASSERT_TRUE(built && built->files) << (built ? "no files" : built.error().display());
  // Sends the manifest through its JSON text and back, as a package does on its way to another
  // user.
  auto manifest = core::json::read_value_as<ShareManifest>(json::parse(core::json::dump(built->serialize()))["manifest"]);
  ASSERT_TRUE(manifest) << manifest.error().display();

  auto imported = import_shared_package(app, "Bare Copy", *manifest, *built->files);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_TRUE(imported->instance.version_id);
  EXPECT_TRUE(test::tree_of(game(imported->instance.id) / "config").empty());
}

TEST_F(Share, RoundTripRebuildsContentAndConfiguration) {
  auto source = fabric_instance("Source");
  const fs::path g = game(source.id);
  install(source.id, PlatformWorld::kChainA, PlatformWorld::kChainAVersion);
  test::write_file(g / "config/sub/a.toml", "a = 1");
  test::write_file(g / "defaultconfigs/d.toml", "d = 2");
  // Lies in the game folder but in neither of the two configuration folders, so it must not appear
  // in the copy.
  test::write_file(g / "options.txt", "stays home");

  auto built = build_share_export(*state, source.id, true);
  ASSERT_TRUE(built) << built.error().display();
  ASSERT_TRUE(built->files);
  // The size counts the bytes of the archive, not the characters of its Base64 text, which is
  // about a third longer.
  EXPECT_EQ(built->files_size, core::base64_decode_strict(*built->files)->size());
  // What the page keeps and sends back.
  const json sent = json::parse(core::json::dump(built->serialize()));
  auto manifest = core::json::read_value_as<ShareManifest>(sent["manifest"]);
  ASSERT_TRUE(manifest) << manifest.error().display();

  sink.clear();
  auto imported = import_shared_package(app, "Shared Copy", *manifest, sent["files"].get<std::string>());
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->instance.name, "Shared Copy");
  EXPECT_EQ(imported->instance.loader, state::Loader::Fabric);
  EXPECT_EQ(imported->instance.loader_version, source.loader_version);
  EXPECT_TRUE(imported->instance.version_id);
  EXPECT_EQ(imported->blocked, 0u);
  // Comparing with an empty list, not asking empty(), prints the warnings when the check fails.
  EXPECT_EQ(imported->warnings, std::vector<std::string>{});

  // Reduces the rows to path and "project@version", with an absent id as an empty string, so two
  // instances can be compared without the fields that are not under test.
  const auto rows_of = [&](const std::string& id) {
    std::map<std::string, std::string> out;
    auto rows = state::list_instance_content(*state, id);
    EXPECT_TRUE(rows);
    for (const auto& [path, row] : *rows) out[path] = row.project_id.value_or("") + "@" + row.version_id.value_or("");
    return out;
  };
  // Covers the dependencies too: the copy must have the same paths and the same versions, nothing
  // more and nothing less.
  EXPECT_EQ(rows_of(imported->instance.id), rows_of(source.id));
  const fs::path copy = game(imported->instance.id);
  // The source's paths serve for both sides, which works because the rows were just found equal;
  // the files must match byte for byte.
  for (const auto& [path, _] : rows_of(source.id)) EXPECT_EQ(test::read_file(copy / path), test::read_file(g / path)) << path;
  EXPECT_EQ(test::read_file(copy / "config/sub/a.toml"), "a = 1");
  EXPECT_EQ(test::read_file(copy / "defaultconfigs/d.toml"), "d = 2");
  EXPECT_FALSE(fs::exists(copy / "options.txt"));
  EXPECT_FALSE(fs::exists(state->data_dir / "cache" / ("shared-" + imported->instance.id + ".zip")));
}

}  // namespace
}  // namespace qt::content
