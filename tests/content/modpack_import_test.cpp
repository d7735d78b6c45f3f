// Modpack archives turned into installed instances, in process, against
// loopback stand-ins of the game vendor's hosts, the loaders' services, the
// platforms' APIs and the hosts serving the packs' files: Modrinth packs of
// each loader, CurseForge packs with a withheld file, and hostile packs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/blocked.hpp"
#include "content/modpack_import.hpp"
#include "core/hash.hpp"
#include "instances/busy.hpp"
#include "runtime/tasks.hpp"
#include "state/content_store.hpp"
#include "state/instance_store.hpp"
#include "support/fabric_world.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/pack_writer.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveItem;

// One game version for every pack here: the vendor's files, the two
// loaders' services and a host for pack files and platform APIs.
struct PackWorld {
  // The lambda is called on the spot, so the mirror gets a filled-in spec while it is still a
  // member initialiser.
  test::LoopbackMirror mirror{[] {
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.asset_count = 4;
    return spec;
  }()};
  test::FabricWorld loaders{{"1.21.11"}};
  test::PackHost host;

  // Points a state's endpoints at the loopback servers. The platforms and the Forge and NeoForge
  // hosts are folders of one PackHost, so a test serves a loader's list simply by adding a file
  // below /forge-maven or /neoforge-maven.
  void apply_to(state::Endpoints& e) const {
    mirror.apply_to(e);
    loaders.apply_to(e);
    e.modrinth = host.base() + "/modrinth";
    e.modrinth_cdn = host.base() + "/cdn";
    e.curseforge = host.base() + "/cf";
    e.forge_maven = host.base() + "/forge-maven";
    e.forge_files = host.base() + "/forge-files";
    e.neoforge_maven = host.base() + "/neoforge-maven";
  }
};

// Calls the importer in process. The servers are shared by the suite, while home, state, sink and
// task pool are new for each test. A test writes an archive, imports it, and then compares the
// result with the stored instances, the files on disk and the recorded events.
class ModpackImport : public ::testing::Test {
 protected:
  // Answers set on this host and requests made to it outlast a test, so a test that counts
  // requests needs paths of its own.
  static inline std::unique_ptr<PackWorld> world;
  static void SetUpTestSuite() { world = std::make_unique<PackWorld>(); }
  static void TearDownTestSuite() { world.reset(); }

  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  runtime::TaskPool pool;
  // Holds on to the state, sink and pool declared above, so it must stay below them: members are
  // built in this order and destroyed in reverse.
  runtime::AppHandle app{*state, sink, pool};
  fs::path archive = home.root() / "pack.mrpack";

  void SetUp() override { world->apply_to(state->endpoints); }

  // Overwrites the same archive on each call. The CurseForge tests use this .mrpack path as well,
  // so the kind of pack has to be told from its contents and not from the file's extension.
  core::Result<ImportResult> import(const std::string& bytes) {
    test::write_file(archive, bytes);
    return install_modpack_archive(app, archive, std::nullopt);
  }
  fs::path game(const std::string& id) const { return state::instance_game_dir(state->data_dir, id); }
  // Reads the store itself, so an instance that a failed import left behind shows up even though
  // the import returned no instance.
  std::vector<state::Instance> instances() {
    auto db = state->db.lock();
    return *state::list_instances(*db, state->data_dir);
  }
  // (event, state) of the instance events, in order.
  std::vector<std::string> course() const {
    // Other events are left out, so a test can compare the whole sequence exactly. A game-state
    // whose error is not null gets a suffix, as in "stopped error".
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink.events()) {
      if (name == "instances-changed") out.push_back(name);
      if (name == "game-state")
        out.push_back(std::string(payload["state"]) + (payload["error"].is_null() ? "" : " error"));
    }
    return out;
  }
  // The files of a pack, served under one folder of the host.
  std::string serve(const std::string& path, const std::string& bytes) { return world->host.add_file(path, bytes); }
};

TEST_F(ModpackImport, NotAPackCreatesNothing) {
  // A readable zip with neither index file, as opposed to the bytes below, which are no zip at all
  // and fail with another kind of error.
  auto r = import(test::make_zip({{"readme.txt", "hi"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden).");
  auto garbage = import("no zip");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind(), core::ErrorKind::Zip);
  test::MrpackSpec no_mc;
  // Naming a loader is not enough: without a minecraft entry the pack is refused.
  no_mc.dependencies = {{"fabric-loader", "0.14.6"}};
  EXPECT_EQ(import(test::make_mrpack(no_mc)).error().display(), "Das Modpack nennt keine Minecraft-Version.");
  EXPECT_TRUE(instances().empty());
  // No event means the refusal came before an instance was made, not that one was made and removed
  // again.
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(ModpackImport, VersionsFromThePackMustBePlainIds) {
  for (const auto& deps : std::vector<std::map<std::string, std::string>>{
           {{"minecraft", "../x"}}, {{"minecraft", "1.21.11"}, {"fabric-loader", "../../x"}}, {{"minecraft", "a/b"}}}) {
    // The cases cover a bad game version, a bad loader version beside a good game version, and a
    // slash without any dots.
    test::MrpackSpec spec;
    spec.dependencies = deps;
    auto r = import(test::make_mrpack(spec));
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().display(), testing::StartsWith("Ungültige Versions-ID: "));
  }
  EXPECT_TRUE(instances().empty());
  // This is where "../x" would lead from a folder directly inside the data directory.
  EXPECT_FALSE(fs::exists(state->data_dir / "x"));
  EXPECT_TRUE(sink.events().empty());
}

// Pairs the name a loader has in the pack's dependencies with the value the instance must store
// for it.
struct LoaderPack {
  std::string key;
  state::Loader loader;
};

class LoaderPacks : public ModpackImport, public ::testing::WithParamInterface<LoaderPack> {};

// One pack combines files from the index, common overrides and client overrides. The test then
// follows it through the instance's fields, the files on disk, the content rows and the events,
// once for each loader.
TEST_P(LoaderPacks, ImportsFilesOverridesAndRowsAndInstallsTheGame) {
  const auto loader = GetParam().loader;
  const std::string jar = "mod jar bytes", pack = "resource pack bytes", opts = "from the index";
  test::MrpackSpec spec;
  spec.name = "Loader Pack";
  spec.version_id = "3.1";
  spec.dependencies = {{"minecraft", "1.21.11"}, {GetParam().key, world->loaders.loader_version(loader)}};
  // The address lies below the Modrinth CDN endpoint and carries the ids: from data/PA/versions/VA
  // the row gets project PA and version VA. The other two files come from /files and name no
  // project.
  spec.files = {test::mrpack_file("mods/a.jar", jar, {serve("/cdn/data/PA/versions/VA/a.jar", jar)}),
                test::mrpack_file("resourcepacks/r.zip", pack, {serve("/files/r.zip", pack)}),
                test::mrpack_file("config/from-index.txt", opts, {serve("/files/o.txt", opts)})};
  // options.txt is in both folders with different text; the client's copy must win, which the
  // check for "client" below shows.
  spec.entries = {{"overrides/config/a.toml", "base"},
                  {"overrides/options.txt", "common"},
                  {"client-overrides/options.txt", "client"}};
  // The download address holds only ids, so the title and icon of the row for a.jar have to come
  // from this lookup.
  world->host.set_json("GET /modrinth/projects",
                       json::array({{{"id", "PA"}, {"slug", "pa"}, {"title", "Project A"},
                                     {"icon_url", "https://cdn.example/pa.png"}, {"project_type", "mod"}}}));

  auto r = import(test::make_mrpack(spec));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->blocked, 0u);
  EXPECT_TRUE(r->warnings.empty());
  const auto& inst = r->instance;
  EXPECT_EQ(inst.name, "Loader Pack 3.1");
  EXPECT_EQ(inst.mc_version, "1.21.11");
  EXPECT_EQ(inst.loader, loader);
  EXPECT_EQ(inst.loader_version, world->loaders.loader_version(loader));
  // A modded instance starts the loader's profile, so its version id is the profile's and not
  // plain 1.21.11.
  EXPECT_EQ(inst.version_id, world->loaders.profile_id(loader, "1.21.11"));

  EXPECT_EQ(test::read_file(game(inst.id) / "mods/a.jar"), jar);
  EXPECT_EQ(test::read_file(game(inst.id) / "resourcepacks/r.zip"), pack);
  EXPECT_EQ(test::read_file(game(inst.id) / "config/from-index.txt"), opts);
  EXPECT_EQ(test::read_file(game(inst.id) / "config/a.toml"), "base");
  EXPECT_EQ(test::read_file(game(inst.id) / "options.txt"), "client");

  auto rows = state::list_instance_content(*state, inst.id);
  ASSERT_TRUE(rows);
  // Three files come from the index, but config/from-index.txt gets no row, and neither do the
  // overrides.
  ASSERT_EQ(rows->size(), 2u);
  const auto& a = rows->at("mods/a.jar");
  EXPECT_EQ(a.platform, state::Platform::Modrinth);
  EXPECT_EQ(a.project_id, "PA");
  EXPECT_EQ(a.version_id, "VA");
  EXPECT_EQ(a.title, "Project A");
  EXPECT_EQ(a.icon_url, "https://cdn.example/pa.png");
  const auto& rp = rows->at("resourcepacks/r.zip");
  // The type is known even though the address names no project; the platform and title stay empty.
  EXPECT_EQ(rp.project_type, state::ContentType::ResourcePack);
  EXPECT_EQ(rp.platform, std::nullopt);
  EXPECT_EQ(rp.title, std::nullopt);

  // The list is announced once when the instance appears and once more after the game's
  // installation has ended.
  EXPECT_EQ(course(), (std::vector<std::string>{"instances-changed", "installing", "stopped", "instances-changed"}));
  auto stages = sink.stages();
  EXPECT_THAT(stages, testing::IsSupersetOf({"Modpack-Dateien herunterladen", "Konfiguration entpacken", "Fertig"}));
  // The import must release its hold on the instance, or later actions on it would be refused as
  // busy.
  EXPECT_TRUE(instances::ensure_not_busy(*state, inst.id));
}

INSTANTIATE_TEST_SUITE_P(Loaders, LoaderPacks,
                         ::testing::Values(LoaderPack{"fabric-loader", state::Loader::Fabric},
                                           LoaderPack{"quilt-loader", state::Loader::Quilt}),
                         [](const auto& info) { return std::string(state::name_of(info.param.loader)); });

TEST(ForgeLoaderVersion, MatchesTheListAsThePackNamesIt) {
  // The list mixes three spellings: game version in front, bare loader version, and game version
  // at both ends. The match must return the entry as the list spells it, since that is the string
  // that gets stored.
  const std::vector<std::string> list = {"1.20.1-47.2.1", "1.20.1-47.2.0", "47.1.99", "1.7.10-10.13.4.1614-1.7.10"};
  EXPECT_EQ(match_forge_loader_version(list, "1.20.1", "47.2.0"), "1.20.1-47.2.0");
  EXPECT_EQ(match_forge_loader_version(list, "1.20.1", "47.1.99"), "47.1.99");
  EXPECT_EQ(match_forge_loader_version(list, "1.7.10", "10.13.4.1614"), "1.7.10-10.13.4.1614-1.7.10");
  // Versions are matched whole: 47.2 is the beginning of both 47.2.0 and 47.2.1 but must select
  // neither.
  EXPECT_EQ(match_forge_loader_version(list, "1.20.1", "47.2"), std::nullopt);
  EXPECT_EQ(match_forge_loader_version({}, "1.20.1", "47.2.0"), std::nullopt);
}

// Forge and NeoForge packs: the loader version is taken from the loader's
// list; the loader's own installation is not served here, so the game
// install fails and leaves the instance as the pack made it.
TEST_F(ModpackImport, ForgeAndNeoForgePacksGetTheListedLoaderVersion) {
  // Builds just enough of a Maven metadata document to carry a list of versions.
  auto metadata = [](std::vector<std::string> versions) {
    std::string xml = "<metadata><versioning><versions>";
    for (const auto& v : versions) xml += "<version>" + v + "</version>";
    return xml + "</versions></versioning></metadata>";
  };
  // Each list holds two versions and the packs ask for the second, so simply taking the first
  // entry would fail the test.
  serve("/forge-maven/net/minecraftforge/forge/maven-metadata.xml", metadata({"1.21.11-61.0.1", "1.21.11-61.0.3"}));
  serve("/neoforge-maven/net/neoforged/neoforge/maven-metadata.xml", metadata({"21.11.4-beta", "21.11.5"}));

  struct Case {
    std::string key, version;
    state::Loader loader;
    std::string stored;
  };
  // Forge's list puts the game version in front, so the pack's 61.0.3 is stored as 1.21.11-61.0.3,
  // while NeoForge's 21.11.5 is stored unchanged.
  for (const auto& c : {Case{"forge", "61.0.3", state::Loader::Forge, "1.21.11-61.0.3"},
                        Case{"neoforge", "21.11.5", state::Loader::NeoForge, "21.11.5"}}) {
    SCOPED_TRACE(c.key);
    // Both cases share one sink; without this the second course would begin with the events of the
    // first.
    sink.clear();
    test::MrpackSpec spec;
    spec.name = "Pack " + c.key;
    spec.dependencies = {{"minecraft", "1.21.11"}, {c.key, c.version}};
    auto r = import(test::make_mrpack(spec));
    ASSERT_FALSE(r);  // no installer is served
    auto made = instances();
    // The failed import returns no instance, so it is looked up by name, to which the pack's
    // version 1.0.0 has been added.
    auto it = std::find_if(made.begin(), made.end(), [&](const auto& i) { return i.name == spec.name + " 1.0.0"; });
    ASSERT_NE(it, made.end());
    EXPECT_EQ(it->loader, c.loader);
    EXPECT_EQ(it->loader_version, c.stored);
    EXPECT_EQ(course(), (std::vector<std::string>{"instances-changed", "installing", "stopped error", "instances-changed"}));
    EXPECT_TRUE(instances::ensure_not_busy(*state, it->id));
  }

  // A version the list lacks creates nothing.
  test::MrpackSpec missing;
  missing.dependencies = {{"minecraft", "1.21.11"}, {"forge", "60.0.0"}};
  const auto before = instances().size();
  auto r = import(test::make_mrpack(missing));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "forge 60.0.0 für Minecraft 1.21.11 wurde nicht gefunden.");
  // The two instances from the loop are still there, so the count is compared with the one before
  // the import and not with zero.
  EXPECT_EQ(instances().size(), before);
}

// The instance already exists when the path is refused, so the import has to undo it: the row, the
// folder and the busy state. The events show both the creation and the removal.
TEST_F(ModpackImport, AHostileFilePathRemovesTheNewInstance) {
  const std::string bytes = "evil";
  // One step up, two steps up, and backslashes, which must count as separators on every platform.
  for (const std::string path : {"../evil.jar", "../../.bashrc", "..\\..\\x"}) {
    SCOPED_TRACE(path);
    sink.clear();
    test::MrpackSpec spec;
    spec.files = {test::mrpack_file(path, bytes, {serve("/files/evil.jar", bytes)})};
    auto r = import(test::make_mrpack(spec));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Ungültiger Pfad: " + path);
    // Unlike a failed game installation, which keeps its instance, the removal is announced before
    // "stopped", and that state carries no error.
    EXPECT_EQ(course(), (std::vector<std::string>{"instances-changed", "installing", "instances-changed", "stopped"}));
  }
  EXPECT_TRUE(instances().empty());
  EXPECT_TRUE(test::tree_of(state->data_dir / "instances").empty());
  EXPECT_FALSE(fs::exists(home.root() / ".bashrc"));
  // The path is checked before the download, so the host is never asked for the file.
  EXPECT_EQ(world->host.count("/files/evil.jar"), 0u);
}

TEST_F(ModpackImport, AWrongChecksumOrAnOverridesBombLeavesNothing) {
  const std::string bytes = "served bytes";
  auto wrong = test::mrpack_file("mods/w.jar", "other bytes", {serve("/files/w.jar", bytes)});
  // The record has the hash of "other bytes" but the length of the 12 bytes served, so the size
  // agrees and the checksum alone can fail.
  wrong["fileSize"] = bytes.size();
  test::MrpackSpec checksum;
  checksum.files = {wrong};
  auto r = import(test::make_mrpack(checksum));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().display(), testing::HasSubstr("Prüfsumme stimmt nicht"));

  // An override that inflates far beyond what it declares.
  std::vector<test::RawEntry> entries = {{"modrinth.index.json", test::mrpack_index_json(test::MrpackSpec{})},
                                         {"overrides/config/ok.txt", "ok"},
                                         {"overrides/config/bomb.bin", std::string(4 << 20, '\0'), 0100644, false, 64u, true}};
  test::write_file(archive, test::raw_zip(entries));
  auto bomb = install_modpack_archive(app, archive, std::nullopt);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().kind(), core::ErrorKind::Io);

  // Both failures happen after the pack was accepted, so the rows and the folders have to be gone
  // again.
  EXPECT_TRUE(instances().empty());
  EXPECT_TRUE(test::tree_of(state->data_dir / "instances").empty());
}

// A pack's files (as their records declare them) and its overrides are held
// together against the free space before the first download: each alone
// would fit beside the reserve, both do not, so nothing is fetched and no
// instance is left behind.
TEST_F(ModpackImport, APackThatCannotFitFetchesNothing) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // A host of its own, so the shared one's request lists stay as the other tests expect them.
  test::PackHost own;
  // The endpoints belong to this test's state, so the change ends with it. The Modrinth pack needs
  // none, since its file address already names the other host.
  state->endpoints.curseforge = own.base() + "/cf";
  state->config.curseforge_api_key = "test-key";
  const std::string bytes = "big mod bytes";
  // The archive entry below keeps a pointer to this data, so it must live until the last archive
  // is written.
  const auto zeros = test::deflate_repeated('\0', 50 * kMiB);
  const test::RawEntry overrides{"overrides/config/big.bin", "", 0100644, false, std::nullopt, true, &zeros};

  test::MrpackSpec modrinth;
  auto file = test::mrpack_file("mods/big.jar", bytes, {own.add_file("/files/mr-big.jar", bytes)});
  // The host serves 13 bytes, but the record claims 600 MiB. The space check has to go by the
  // declared size, because nothing may be fetched before it.
  file["fileSize"] = 600 * kMiB;
  modrinth.files = {file};

  test::CfPackSpec curseforge;
  curseforge.files = {{100, 1001}};
  auto record = test::curseforge_file_json(1001, 100, "big.jar", bytes, own.add_file("/files/cf-big.jar", bytes));
  record["fileLength"] = 600 * kMiB;
  // A CurseForge manifest lists ids without sizes, so these lookups must be answered before the
  // space can be worked out.
  own.set_json("POST /cf/mods/files", {{"data", json::array({record})}});
  own.set_json("POST /cf/mods", {{"data", json::array({test::curseforge_mod_json(100, "Big", std::nullopt)})}});

  struct Case {
    const char* what;
    test::RawEntry index;
    std::string served;
  };
  const Case cases[] = {
      {"Modrinth", {"modrinth.index.json", test::mrpack_index_json(modrinth)}, "/files/mr-big.jar"},
      {"CurseForge", {"manifest.json", test::curseforge_manifest_json(curseforge)}, "/files/cf-big.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(archive, test::raw_zip({c.index, overrides}));
    std::vector<fs::path> asked;
    // Stands in for the real query of free space, so the result does not depend on the disk the
    // test runs on, and records which folders were asked about.
    auto r = install_modpack_archive(app, archive, std::nullopt, [&](const fs::path& dir) -> core::Result<uint64_t> {
      asked.push_back(dir);
      return 700 * kMiB;
    });
    ASSERT_FALSE(r);
    // The 600 MiB of files and the 50 MiB of overrides are counted together: 651 and a reserve of
    // 66 make 717, more than the 700 reported free.
    EXPECT_EQ(r.error().display(),
              "Nicht genug Speicherplatz für den Import: 651 MB für die Dateien und 66 MB Reserve benötigt, 700 MB frei.");
    EXPECT_EQ(own.count(c.served), 0u);
    // One query decides for the files and the overrides together; separate checks would let each
    // of them pass.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(instances().empty());
    EXPECT_TRUE(test::tree_of(state->data_dir / "instances").empty());
  }
}

TEST_F(ModpackImport, PackWithoutSecureAddressesStillMakesTheInstance) {
  test::MrpackSpec spec;
  spec.name = "Insecure";
  // Without a version the instance is named after the pack alone, with nothing added.
  spec.version_id.reset();
  // Neither http nor ftp is accepted. Such a file is left out with a warning of its own, while the
  // import goes on and succeeds.
  spec.files = {test::mrpack_file("mods/a.jar", "a", {"http://example.com/a.jar"}),
                test::mrpack_file("mods/b.jar", "b", {"ftp://example.com/b.jar"})};
  auto r = import(test::make_mrpack(spec));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->instance.name, "Insecure");
  EXPECT_EQ(r->instance.loader, state::Loader::Vanilla);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"mods/a.jar: keine sichere Download-Adresse.",
                                                   "mods/b.jar: keine sichere Download-Adresse."}));
  EXPECT_FALSE(fs::exists(game(r->instance.id) / "mods/a.jar"));
}

TEST_F(ModpackImport, CurseForgePackDownloadsPlacesAndHandsOverWithheldFiles) {
  state->config.curseforge_api_key = "test-key";
  const std::string shader = "shader bytes", mod = "mod bytes";
  test::CfPackSpec spec;
  spec.name = "Curse";
  // Each file takes a different course: 1001 is downloaded, 2002 is withheld, 3003 is unknown to
  // the platform, and 4004 is optional and left alone.
  spec.files = {{100, 1001}, {200, 2002}, {300, 3003}, {400, 4004, false}};
  // An override that leads out of its folder is skipped without a warning and without failing the
  // import, unlike a bad path in a Modrinth index.
  spec.entries = {{"overrides/config/c.toml", "c"}, {"overrides/../escape.txt", "x"}};
  // Answers for two of the three files asked about; the absent 3003 becomes the warning. The
  // second record has no download address, which marks it as withheld. Of the name
  // sub/dir/shade.zip, only the last part is used on disk.
  world->host.set_json("POST /cf/mods/files",
                       {{"data", json::array({test::curseforge_file_json(1001, 100, "sub/dir/shade.zip", shader,
                                                                         serve("/cf-files/shade.zip", shader)),
                                              test::curseforge_file_json(2002, 200, "held.jar", mod, std::nullopt)})}});
  // The project's record decides the folder: the file of project 100 goes to shaderpacks, while
  // project 200, which has no such value, goes to mods.
  world->host.set_json("POST /cf/mods", {{"data", json::array({test::curseforge_mod_json(100, "Shady", 6552, "https://i/s.png"),
                                                               test::curseforge_mod_json(200, "Held", std::nullopt)})}});

  test::write_file(archive, test::make_curseforge_pack(spec));
  auto r = install_modpack_archive(app, archive, std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->instance.name, "Curse 2.0");
  // Counts the withheld file alone; the one that no longer exists is reported as a warning
  // instead.
  EXPECT_EQ(r->blocked, 1u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"Datei 3003 (Projekt 300) gibt es auf CurseForge nicht mehr."});
  const fs::path g = game(r->instance.id);
  EXPECT_EQ(test::read_file(g / "shaderpacks/shade.zip"), shader);
  EXPECT_EQ(test::read_file(g / "config/c.toml"), "c");
  EXPECT_FALSE(fs::exists(g / "mods/held.jar"));
  // The place the override with ".." would have reached, one level above the game folder.
  EXPECT_FALSE(fs::exists(g.parent_path() / "escape.txt"));

  // One lookup each; the optional file is never asked for.
  EXPECT_EQ(world->host.post_bodies("/cf/mods/files"), std::vector<std::string>{R"({"fileIds":[1001,2002,3003]})"});
  // The project ids come from the pack's manifest, so 300 is asked for although its file was not
  // found.
  EXPECT_EQ(world->host.post_bodies("/cf/mods"), std::vector<std::string>{R"({"modIds":[100,200,300]})"});

  auto rows = state::list_instance_content(*state, r->instance.id);
  ASSERT_TRUE(rows);
  // The withheld file has no row yet, because it is not on disk; its row is kept with the batch
  // entry checked below.
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = rows->at("shaderpacks/shade.zip");
  EXPECT_EQ(row.project_type, state::ContentType::Shader);
  EXPECT_EQ(row.platform, state::Platform::CurseForge);
  EXPECT_EQ(row.project_id, "100");
  EXPECT_EQ(row.version_id, "1001");
  EXPECT_EQ(row.title, "Shady");
  EXPECT_EQ(row.icon_url, "https://i/s.png");

  // The withheld file waits in the instance's batch, with where it goes and its row.
  auto batches = blocked_list_snapshot(*state);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].id, r->instance.id);
  EXPECT_EQ(batches[0].title, "Curse 2.0");
  ASSERT_EQ(batches[0].files.size(), 1u);
  const auto& held = batches[0].files[0];
  EXPECT_EQ(held.file_id, "2002");
  EXPECT_EQ(held.project_id, "200");
  EXPECT_EQ(held.title, "Held");
  EXPECT_EQ(held.file_name, "held.jar");
  // The hash and size come from the platform's record, which gives them even where it withholds
  // the address.
  EXPECT_EQ(held.sha1, core::sha1_hex(mod));
  EXPECT_EQ(held.size, mod.size());
  EXPECT_EQ(held.page_url, "https://www.curseforge.com/minecraft/mc-mods/slug-200/download/2002");
  // The destination is a full path inside this instance, while the row's path is relative to the
  // game folder, as stored rows are.
  EXPECT_EQ(held.destination, g / "mods/held.jar");
  ASSERT_TRUE(held.row);
  EXPECT_EQ(held.row->path, "mods/held.jar");
  EXPECT_EQ(held.row->title, "Held");
}

// CurseForge writes its download addresses with raw blanks and brackets: the
// file is fetched with them encoded, and the same address written encoded
// asks the host for exactly the same.
TEST_F(ModpackImport, CurseForgeAddressesAreFetchedAsThePlatformWritesThem) {
  state->config.curseforge_api_key = "test-key";
  const std::string name = "Better Minecraft Server Pack [FABRIC] v11.5.zip";
  const std::string bytes = "pack bytes";
  const std::string raw = "/files/3611/633/" + name;
  const std::string encoded = "/files/3611/633/Better%20Minecraft%20Server%20Pack%20%5BFABRIC%5D%20v11.5.zip";
  // Served once under the raw name; the encoded request must find the same file.
  serve(raw, bytes);
  world->host.set_json("POST /cf/mods", {{"data", json::array({test::curseforge_mod_json(100, "Better MC", std::nullopt)})}});
  // The raw address has to be encoded, and the encoded one left as it is: encoding it again would
  // turn %20 into %2520 and miss the file.
  for (const std::string& path : {raw, encoded}) {
    SCOPED_TRACE(path);
    world->host.set_json("POST /cf/mods/files",
                         {{"data", json::array({test::curseforge_file_json(1001, 100, name, bytes, world->host.base() + path)})}});
    test::CfPackSpec spec;
    spec.files = {{100, 1001}};
    test::write_file(archive, test::make_curseforge_pack(spec));
    auto r = install_modpack_archive(app, archive, std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    // The message is evaluated only if the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
    EXPECT_EQ(test::read_file(game(r->instance.id) / "mods" / name), bytes);
  }
  std::vector<std::string> asked;
  // The host is shared with other tests, so the requests are narrowed down to this test's folder.
  for (const auto& target : world->host.targets())
    if (target.starts_with("/files/3611/")) asked.push_back(target);
  // One request for each round, both in the encoded form.
  EXPECT_EQ(asked, (std::vector<std::string>{encoded, encoded}));
}

TEST_F(ModpackImport, CurseForgePackWithoutKeyIsRemovedAgain) {
  test::CfPackSpec spec;
  // The second loader is the one marked as primary, so the pack counts as a Fabric pack although
  // Forge is listed first.
  spec.loaders = {{"forge-1.0", false}, {"fabric-0.14.6", true}};
  test::write_file(archive, test::make_curseforge_pack(spec));
  auto r = install_modpack_archive(app, archive, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().display(), testing::StartsWith("Kein CurseForge-API-Key konfiguriert."));
  // The missing key ends the import with an error, and no instance may remain from it.
  EXPECT_TRUE(instances().empty());

  spec.loaders = {{"liteloader-1.0", true}};
  test::write_file(archive, test::make_curseforge_pack(spec));
  // There is still no key, yet the error names the loader, so the loader is checked before the key
  // is needed.
  EXPECT_EQ(install_modpack_archive(app, archive, std::nullopt).error().display(), "Unbekannter Mod-Loader: liteloader");
}

}  // namespace
}  // namespace qt::content
