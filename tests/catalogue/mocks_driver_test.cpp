// Every catalogue command (and the update check) by name through the headless driver, against the
// content platforms' stand-ins (PlatformWorld) as quarrytide-mocks serves them.
#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <set>

#include "core/hash.hpp"
#include "support/driver_process.hpp"
#include "support/platform_world.hpp"
#include "support/temp_home.hpp"

namespace qt::catalogue {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PlatformWorld;

// Runs the catalogue commands end to end. SetUp writes the endpoints of a PlatformWorld to a file
// in a temporary home and starts a driver process on it; the tests then send commands by name and
// check the JSON that comes back. ok() is the path for commands that must succeed, search() builds
// the argument object, and fetch() follows addresses named in replies back into the same world.
// The driver is declared last and so destroyed first, before the home and the world it works with.
// Each test also expects finish() to return 0.
class MocksDriver : public ::testing::Test {
 protected:
  // The default driver gets the key under which the CurseForge searches below succeed; a test that
  // needs another key calls start() again.
  void SetUp() override { driver = start(PlatformWorld::kCurseForgeKey); }

  // Endpoints reach the driver through a file named on its command line, the key through its
  // environment. The file is rewritten on each call, so a second start() in one test works on the
  // same home and the same world.
  std::unique_ptr<test::DriverProcess> start(const std::string& key) {
    const auto endpoints = home.root() / "endpoints.json";
    json e = json::object();
    // The pairs become one flat object, name to base address.
    for (const auto& [name, base] : world.endpoints()) e[name] = base;
    test::write_file(endpoints, e.dump());
    auto env = home.env();
    env.push_back("QUARRYTIDE_CURSEFORGE_API_KEY=" + key);
    return std::make_unique<test::DriverProcess>(env, std::vector<std::string>{"--endpoints", endpoints.string()});
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failure
  // the test therefore runs on with whatever value the reply held, and the raw reply in the
  // message shows what went wrong.
  json ok(const std::string& cmd, const json& args) {
    auto a = driver->call(cmd, args);
    EXPECT_TRUE(a.ok) << cmd << ": " << a.raw;
    return a.value;
  }

  // Pages count from 0. A game version or loader that is left out is sent as JSON null rather than
  // omitted, and the category is always null, so a plain call narrows by platform, type and text
  // alone.
  static json search(const std::string& platform, const std::string& type, const std::string& text, uint32_t page = 0,
                     uint32_t size = 20, json game = nullptr, json loader = nullptr) {
    return {{"query",
             {{"platform", platform}, {"projectType", type}, {"query", text}, {"gameVersion", game}, {"loader", loader},
              {"category", nullptr}, {"sort", "relevance"}, {"page", page}, {"pageSize", size}}}};
  }

  // A set drops order and repeated titles, so comparisons built on it say nothing about ranking or
  // duplicates; the paging check below counts ids instead.
  static std::set<std::string> titles(const json& result) {
    std::set<std::string> out;
    for (const auto& h : result["hits"]) out.insert(h["title"].get<std::string>());
    return out;
  }

  // GETs a URL the reply named from the stand-in; its body.
  std::string fetch(const std::string& url) {
    // The slash belongs to the check: without it, a base ending in port 80 would also match an
    // address on port 8080.
    EXPECT_TRUE(url.starts_with(world.base() + "/")) << url;
    httplib::Client c(world.base());
    // The client already holds the host, so only the rest of the address, beginning with its
    // slash, is passed on.
    auto r = c.Get(url.substr(world.base().size()));
    // No connection and any status but 200 both end as an empty string, which then fails the
    // caller's comparison of size, hash or content.
    if (!r || r->status != 200) return "";
    return r->body;
  }

  // Returns the id the driver chose. Tests need it both as the argument of later commands and to
  // find the folder through game_dir().
  std::string create_instance(const std::string& loader) {
    auto created = ok("instances_create", {{"input",
                                            {{"name", "Inhalte"},
                                             {"mcVersion", PlatformWorld::kGameVersion},
                                             {"loader", loader},
                                             {"loaderVersion", "0.14.6"}}}});
    return created["id"];
  }
  // Tests put files here directly, so this path has to match the place where the driver keeps an
  // instance's game folder.
  fs::path game_dir(const std::string& id) { return home.data_dir() / "instances" / id / "minecraft"; }

  PlatformWorld world;
  test::TempHome home;
  std::unique_ptr<test::DriverProcess> driver;
};

// Goes through content_search platform by platform, then across all of them. Where a result is
// compared as a whole set, an additional project in the world breaks the check just as a missing
// one does.
TEST_F(MocksDriver, SearchesFilterAndPageOnEachPlatformAndOnAll) {
  // Modrinth: text, loader and game version narrow the hits; icons come from the stand-in.
  auto harbor = ok("content_search", search("modrinth", "mod", "harbor", 0, 20, PlatformWorld::kGameVersion, "fabric"));
  EXPECT_EQ(titles(harbor), (std::set<std::string>{"Harbor Cranes", "Harbor Lib"})) << harbor;
  for (const auto& h : harbor["hits"]) {
    EXPECT_TRUE(h["iconUrl"].get<std::string>().starts_with(world.base())) << h;
    // A PNG file starts with a byte outside ASCII followed by the letters PNG, hence the three
    // characters from index 1.
    EXPECT_EQ(fetch(h["iconUrl"]).substr(1, 3), "PNG");
  }
  // The text is empty, so only the loader and the game version can keep Harbor Cranes out.
  auto forge_only = ok("content_search", search("modrinth", "mod", "", 0, 50, PlatformWorld::kGameVersion, "forge"));
  EXPECT_TRUE(titles(forge_only).count("Ore Vein Finder"));
  EXPECT_FALSE(titles(forge_only).count("Harbor Cranes"));

  // Pages of five cover every mod once.
  auto first = ok("content_search", search("modrinth", "mod", "", 0, 5));
  // With at least ten mods the loop below reads two pages or more; fewer would let it pass without
  // testing much paging.
  ASSERT_GE(first["total"].get<uint64_t>(), 10u);
  std::set<std::string> seen;
  // Stops at the first page that would start past the end: a total of 12 gives pages 0, 1 and 2,
  // starting at hits 0, 5 and 10.
  for (uint32_t page = 0; page * 5 < first["total"].get<uint64_t>(); ++page) {
    auto p = ok("content_search", search("modrinth", "mod", "", page, 5));
    EXPECT_EQ(p["total"], first["total"]);
    // insert() reports false for an id seen on an earlier page. Together with the size check after
    // the loop this rules out both repeats and gaps.
    for (const auto& h : p["hits"]) EXPECT_TRUE(seen.insert(h["id"].get<std::string>()).second) << h["id"];
  }
  EXPECT_EQ(seen.size(), first["total"].get<uint64_t>());
  EXPECT_TRUE(seen.count(PlatformWorld::kFabricApi));

  // The other types each find their own projects.
  const std::pair<const char*, std::set<std::string>> types[] = {
      {"modpack", {"Quarry Tide Essentials", "Harbor Builders"}},
      {"shader", {"Dusk Glow Shaders", "Paper Lantern Shaders"}},
      {"resourcepack", {"Crisp Stone 32x", "Soft Pastel Pack"}},
      {"datapack", {"Terraced Villages", "Gentle Creepers"}},
      {"plugin", {"Dockside Homes"}},
  };
  for (const auto& [type, expected] : types) EXPECT_EQ(titles(ok("content_search", search("modrinth", type, ""))), expected) << type;

  // CurseForge (with the key): the Fabric mods for 1.21.11, not the Forge one.
  auto cf = ok("content_search", search("curseforge", "mod", "", 0, 20, PlatformWorld::kGameVersion, "fabric"));
  EXPECT_TRUE(titles(cf).count("Deepslate Drills")) << cf;
  EXPECT_FALSE(titles(cf).count("Anvil Repair Plus"));
  EXPECT_TRUE(cf["warnings"].empty());
  // Page 1 of size 2 holds the third and fourth hit, so this needs at least four CurseForge mods
  // in the world.
  auto cf_page = ok("content_search", search("curseforge", "mod", "", 1, 2));
  EXPECT_EQ(cf_page["hits"].size(), 2u);

  // Hangar: plugins, filtered by text.
  auto hangar = ok("content_search", search("hangar", "plugin", ""));
  EXPECT_EQ(hangar["total"], 5);
  EXPECT_EQ(titles(ok("content_search", search("hangar", "plugin", "warps"))), std::set<std::string>{"HarborWarps"});

  // All: both halves, no warning.
  auto all = ok("content_search", search("all", "mod", "", 0, 40));
  std::set<std::string> platforms;
  for (const auto& h : all["hits"]) platforms.insert(h["platform"].get<std::string>());
  // Equality, not mere presence: a mod search over all platforms must bring hits from these two
  // and none from Hangar.
  EXPECT_EQ(platforms, (std::set<std::string>{"modrinth", "curseforge"})) << all;
  EXPECT_TRUE(all["warnings"].empty()) << all;
  EXPECT_EQ(driver->finish(), 0);
  // The driver was handed the key through its environment, and its error output must not repeat
  // it. The text is searched after finish(), when the run is over.
  EXPECT_EQ(driver->stderr_text().find(PlatformWorld::kCurseForgeKey), std::string::npos);
}

TEST_F(MocksDriver, CurseForgeRefusesAnotherKey) {
  // The new process is started before the assignment destroys the one from SetUp, so for a moment
  // both exist on the same home.
  driver = start("not-the-stand-in-key");
  auto a = driver->call("content_search", search("curseforge", "mod", ""));
  EXPECT_FALSE(a.ok);
  // For a failed call the value is the message itself, as a plain JSON string.
  EXPECT_EQ(a.value, "CurseForge-Suche: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?");
  // The downloads need no key.
  EXPECT_FALSE(world.curseforge_file(7310044).empty());
  EXPECT_EQ(driver->finish(), 0);
}

TEST_F(MocksDriver, CategoriesAndProjectPages) {
  auto mr = ok("content_categories", {{"platform", "modrinth"}, {"projectType", "mod"}});
  // find() compares whole objects, so an entry with an additional key would not count as a match.
  EXPECT_NE(std::find(mr.begin(), mr.end(), json{{"id", "technology"}, {"name", "Technology"}}), mr.end()) << mr;
  auto cf = ok("content_categories", {{"platform", "curseforge"}, {"projectType", "mod"}});
  // CurseForge category ids are numbers written as strings, which gives all platforms the same
  // shape.
  EXPECT_NE(std::find(cf.begin(), cf.end(), json{{"id", "406"}, {"name", "World Gen"}}), cf.end()) << cf;
  EXPECT_FALSE(ok("content_categories", {{"platform", "curseforge"}, {"projectType", "shader"}}).empty());

  // Fabric API: the recorded project; Lithium's author comes from its organization.
  auto api = ok("content_project", {{"platform", "modrinth"}, {"id", PlatformWorld::kFabricApi}, {"projectType", "mod"}});
  EXPECT_EQ(api["title"], "Fabric API");
  EXPECT_EQ(api["author"], "modmuss50");
  EXPECT_EQ(ok("content_project", {{"platform", "modrinth"}, {"id", "lithium"}, {"projectType", "mod"}})["author"], "CaffeineMC");
  EXPECT_TRUE(api["iconUrl"].get<std::string>().starts_with(world.base()));
  // This loop also passes for an empty gallery; the Harbor Cranes page below is the one that must
  // have pictures.
  for (const auto& g : api["gallery"]) EXPECT_TRUE(g["url"].get<std::string>().starts_with(world.base())) << g;

  auto cranes = ok("content_project", {{"platform", "modrinth"}, {"id", "harbor-cranes"}, {"projectType", "mod"}});
  // The project was asked for by its slug, but the reply carries its id.
  EXPECT_EQ(cranes["id"], PlatformWorld::kChainA);
  EXPECT_EQ(cranes["author"], "tidewright");
  EXPECT_FALSE(cranes["gallery"].empty());

  // The command takes ids as text on every platform, so the numeric CurseForge id is converted
  // first.
  auto drills = ok("content_project", {{"platform", "curseforge"}, {"id", std::to_string(PlatformWorld::kWithheldMod)}, {"projectType", "mod"}});
  EXPECT_EQ(drills["title"], "Deepslate Drills");
  EXPECT_EQ(drills["bodyFormat"], "html");
  EXPECT_NE(drills["body"].get<std::string>().find("<h2>Deepslate Drills</h2>"), std::string::npos);
  auto jei = ok("content_project", {{"platform", "curseforge"}, {"id", "238222"}, {"projectType", "mod"}});
  EXPECT_EQ(jei["author"], "mezz");

  auto glow = ok("content_project", {{"platform", "hangar"}, {"id", "fancyglow"}, {"projectType", "plugin"}});
  EXPECT_EQ(glow["title"], "FancyGlow");
  EXPECT_TRUE(glow["body"].get<std::string>().starts_with("# FancyGlow"));
  EXPECT_EQ(driver->finish(), 0);
}

TEST_F(MocksDriver, VersionsWithServedFilesAndChangelogs) {
  // One filter shared by the version queries of all three platforms below.
  const json fabric_game = {{"gameVersion", PlatformWorld::kGameVersion}, {"loader", "fabric"}};
  auto lantern = ok("content_versions", {{"platform", "modrinth"}, {"id", PlatformWorld::kTwoVersions}, {"projectType", "mod"}, {"filter", fabric_game}});
  // ASSERT, because the next lines index into the array. The newer version has to come first.
  ASSERT_EQ(lantern.size(), 2u) << lantern;
  EXPECT_EQ(lantern[0]["id"], PlatformWorld::kNewerVersion);
  EXPECT_EQ(lantern[1]["id"], PlatformWorld::kOlderVersion);
  // The file named by a version is served with the size and SHA-1 it names.
  for (const auto& v : lantern) {
    const std::string bytes = fetch(v["file"]["url"]);
    EXPECT_EQ(bytes.size(), v["file"]["size"].get<uint64_t>());
    EXPECT_EQ(core::sha1_hex(bytes), v["file"]["sha1"]);
    // Size and hash only show that the file fits its own description; comparing with the world's
    // bytes for this version id shows that it is the right file.
    EXPECT_EQ(bytes, world.modrinth_file(v["id"].get<std::string>()));
  }
  // A Forge filter leaves a Fabric-only project without versions.
  EXPECT_TRUE(ok("content_versions", {{"platform", "modrinth"}, {"id", PlatformWorld::kChainA}, {"projectType", "mod"},
                                      {"filter", {{"gameVersion", PlatformWorld::kGameVersion}, {"loader", "forge"}}}})
                  .empty());
  auto chain = ok("content_versions", {{"platform", "modrinth"}, {"id", PlatformWorld::kChainA}, {"projectType", "mod"}, {"filter", fabric_game}});
  ASSERT_EQ(chain.size(), 1u);
  // Array order counts in this comparison, key order within an object does not. Modrinth names a
  // dependency by project id and leaves the name null, while the Hangar one further down is
  // checked by name.
  EXPECT_EQ(chain[0]["dependencies"],
            json::parse(R"([{"projectId":"hRb4LibB","versionId":null,"name":null,"kind":"required"},)"
                        R"({"projectId":"cRnV1ewD","versionId":null,"name":null,"kind":"optional"}])"));
  // An empty filter object sets neither game version nor loader, so the pack is found without
  // either.
  auto pack = ok("content_versions", {{"platform", "modrinth"}, {"id", PlatformWorld::kDataPack}, {"projectType", "datapack"}, {"filter", json::object()}});
  ASSERT_EQ(pack.size(), 1u);
  EXPECT_EQ(fetch(pack[0]["file"]["url"]).size(), pack[0]["file"]["size"].get<uint64_t>());

  // CurseForge: the withheld file has no address but its page, and the size and hash of the bytes a test may drop in.
  auto drills = ok("content_versions", {{"platform", "curseforge"}, {"id", std::to_string(PlatformWorld::kWithheldMod)}, {"projectType", "mod"},
                                        {"filter", fabric_game}});
  ASSERT_EQ(drills.size(), 1u) << drills;
  const auto& withheld = world.withheld_file();
  EXPECT_EQ(drills[0]["file"]["url"], nullptr);
  EXPECT_EQ(drills[0]["file"]["externalUrl"], "https://www.curseforge.com/minecraft/mc-mods/deepslate-drills/download/7123456");
  // The name, size and bytes come from the same record that the installed content test uses to
  // play the part of the user's own download.
  EXPECT_EQ(drills[0]["file"]["fileName"], withheld.file_name);
  EXPECT_EQ(drills[0]["file"]["size"], withheld.size);
  EXPECT_EQ(drills[0]["file"]["sha1"], core::sha1_hex(withheld.bytes));
  auto goblins = ok("content_versions", {{"platform", "curseforge"}, {"id", "667389"}, {"projectType", "mod"}, {"filter", fabric_game}});
  ASSERT_EQ(goblins.size(), 2u);
  EXPECT_EQ(core::sha1_hex(fetch(goblins[0]["file"]["url"])), goblins[0]["file"]["sha1"]);

  // Hangar: the Paper download and a dependency by name.
  auto warps = ok("content_versions", {{"platform", "hangar"}, {"id", "HarborWarps"}, {"projectType", "plugin"}, {"filter", fabric_game}});
  ASSERT_EQ(warps.size(), 1u) << warps;
  EXPECT_EQ(warps[0]["dependencies"][0]["name"], "BeaconEconomy");
  // Hangar's file is checked by SHA-256, where the Modrinth and CurseForge files above are checked
  // by SHA-1.
  EXPECT_EQ(core::hash::sha256_hex(fetch(warps[0]["file"]["url"])), warps[0]["file"]["sha256"]);

  EXPECT_NE(ok("content_changelog", {{"platform", "modrinth"}, {"projectId", PlatformWorld::kTwoVersions}, {"versionId", PlatformWorld::kNewerVersion}})
                .get<std::string>()
                .find("## 2.1.0"),
            std::string::npos);
  // The CurseForge changelog arrives as HTML, the other two as Markdown.
  EXPECT_TRUE(ok("content_changelog", {{"platform", "curseforge"}, {"projectId", "667389"}, {"versionId", "7310044"}})
                  .get<std::string>()
                  .starts_with("<p>"));
  // On Hangar both ids are names: the project's slug and the version's own number.
  EXPECT_TRUE(ok("content_changelog", {{"platform", "hangar"}, {"projectId", "HarborWarps"}, {"versionId", "1.4.2"}})
                  .get<std::string>()
                  .starts_with("### 1.4.2"));
  EXPECT_EQ(driver->finish(), 0);
}

TEST_F(MocksDriver, InstalledContentCommandsOnServedFiles) {
  // Has to come first, since the new id decides which folder the files below go into.
  const std::string id = create_instance("fabric");
  const fs::path g = game_dir(id);
  // Written straight into the folder, past the driver's commands, so nothing tells the driver
  // where the files come from. The update check has to work that out from their content.
  test::write_file(g / "mods" / "lantern-lights-2.0.0.jar", world.modrinth_file(PlatformWorld::kOlderVersion));
  test::write_file(g / "saves" / "Insel" / "level.dat", "level");
  test::write_file(g / "saves" / "Insel" / "datapacks" / "Terraced_Villages_1.0.3.zip", world.modrinth_file(PlatformWorld::kDataPackVersion));
  // Lies outside the instance, so content_add_local has to bring it into the mods folder itself.
  const auto picked = home.root() / "Downloads" / world.withheld_file().file_name;
  test::write_file(picked, world.withheld_file().bytes);

  EXPECT_EQ(ok("content_worlds", {{"instanceId", id}}), json::array({"Insel"}));
  // The reply is the number of files added.
  EXPECT_EQ(ok("content_add_local", {{"instanceId", id}, {"projectType", "mod"}, {"files", {picked.string()}}}), 1);
  auto list = ok("content_list", {{"instanceId", id}});
  std::set<std::string> paths;
  for (const auto& e : list) paths.insert(e["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"mods/lantern-lights-2.0.0.jar", "mods/" + world.withheld_file().file_name,
                                          "saves/Insel/datapacks/Terraced_Villages_1.0.3.zip"}))
      << list;

  // Disabling appends .disabled to the file name and returns the new path. That path, not the old
  // one, identifies the entry from then on, so the next call has to use it.
  EXPECT_EQ(ok("content_set_enabled", {{"instanceId", id}, {"path", "mods/lantern-lights-2.0.0.jar"}, {"enabled", false}}),
            "mods/lantern-lights-2.0.0.jar.disabled");
  // Restores the original name, which the expected update below relies on.
  EXPECT_EQ(ok("content_set_enabled", {{"instanceId", id}, {"path", "mods/lantern-lights-2.0.0.jar.disabled"}, {"enabled", true}}),
            "mods/lantern-lights-2.0.0.jar");

  // The update check identifies the copied files by their hashes, records
  // them, and finds the newer Lantern Lights; the data pack is current.
  auto updates = ok("content_check_updates", {{"instanceId", id}});
  // The whole array is compared, so the check also proves that neither the current data pack nor
  // the jar added from the download folder is offered an update.
  EXPECT_EQ(updates, json::parse(R"([{"path":"mods/lantern-lights-2.0.0.jar","title":"Lantern Lights","platform":"modrinth",)"
                                 R"("projectId":"LnTrnLgt","projectType":"mod","currentVersion":"2.0.0","newVersionId":"ltNew210",)"
                                 R"("newVersionName":"2.1.0"}])"));
  // One lookup covers the hashes of the files, followed by two update requests, here with one mod
  // and one data pack from Modrinth installed. A further request, such as one lookup per file,
  // would fail this.
  EXPECT_EQ(world.requests_under("/modrinth/v2/version_files"),
            (std::vector<std::string>{"/modrinth/v2/version_files", "/modrinth/v2/version_files/update",
                                      "/modrinth/v2/version_files/update"}));
  // Listing again shows that the check stored what it learned: title, version id and icon are now
  // known for a file that was merely copied in.
  for (const auto& e : ok("content_list", {{"instanceId", id}}))
    if (e["path"] == "saves/Insel/datapacks/Terraced_Villages_1.0.3.zip") {
      EXPECT_EQ(e["title"], "Terraced Villages");
      EXPECT_EQ(e["versionId"], PlatformWorld::kDataPackVersion);
      EXPECT_TRUE(e["iconUrl"].get<std::string>().starts_with(world.base()));
    }

  // A successful removal replies with null. The file must leave the disk too, and two of the three
  // entries remain.
  EXPECT_EQ(ok("content_remove", {{"instanceId", id}, {"path", "mods/" + world.withheld_file().file_name}}), nullptr);
  EXPECT_FALSE(fs::exists(g / "mods" / world.withheld_file().file_name));
  EXPECT_EQ(ok("content_list", {{"instanceId", id}}).size(), 2u);
  EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace qt::catalogue
