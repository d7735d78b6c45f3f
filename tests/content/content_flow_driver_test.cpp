// Content installation from start to finish through the headless driver,
// against the loopback platform stand-ins, the Fabric services and the game
// vendor's mirror: a Fabric instance is created and installed, gets a mod
// with its dependency chain, a mod by version and its update, a withheld
// CurseForge file fetched "by hand" into the Downloads folder, and then
// starts; an instance of a game version with an in-game menu jar gets the
// Fabric API on its first start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "menu/menu.hpp"
#include "support/fabric_world.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/platform_world.hpp"
#include "support/standin.hpp"

namespace qt::content {
namespace {

using nlohmann::json;
using test::PlatformWorld;
namespace fs = std::filesystem;

class ContentFlow : public test::GameDriverTest {
 protected:
  static constexpr const char* kGame = PlatformWorld::kGameVersion;
  static constexpr const char* kMenuGame = PlatformWorld::kOlderGameVersion;

  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::FabricWorld> fabric;
  PlatformWorld platforms;

  fs::path downloads() const { return home.root() / "Herunterladen"; }
  // The application's resource folder, with a menu stand-in jar for kMenuGame.
  fs::path resources() const { return home.root() / "app"; }
  fs::path menu_source() const { return menu::menu_jars_dir(resources()) / *menu::menu_jar_name(kMenuGame); }

  void SetUp() override {
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    // The mirror serves 1.21.11 and the same document as 1.21.1 (a version with a menu jar).
    auto doc = json::parse(test::read_file(test::fixtures_dir() / "mojang/versions/1.21.11.json"));
    doc["id"] = kMenuGame;
    const auto menu_doc = home.root() / "menu-version.json";
    test::write_file(menu_doc, doc.dump());
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json", menu_doc};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    spec.java_runtimes = {21};
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    fabric = std::make_unique<test::FabricWorld>(std::vector<std::string>{kGame, kMenuGame});
    json endpoints = mirror->content().endpoints();
    endpoints.update(json(fabric->endpoints()));
    endpoints.update(json(platforms.endpoints()));
    test::write_file(endpoints_file(), endpoints.dump(2));
    // A desktop that names its download folder in German.
    test::write_file(home.root() / "config" / "user-dirs.dirs",
                     "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
    fs::create_directories(downloads());
    test::write_file(menu_source(), "menu stand-in for " + std::string(kMenuGame) + "\n");
  }

  void start_with_key(const std::vector<std::string>& more_env = {}) {
    finished = false;
    auto env = home.env();
    env.push_back(std::string("QUARRYTIDE_CURSEFORGE_API_KEY=") + PlatformWorld::kCurseForgeKey);
    env.insert(env.end(), more_env.begin(), more_env.end());
    driver = std::make_unique<test::DriverProcess>(env, std::vector<std::string>{"--endpoints", endpoints_file().string(), "--resources", resources().string()});
  }

  fs::path game_dir(const std::string& id) const { return home.data_dir() / "instances" / id / "minecraft"; }
  fs::path mods(const std::string& id) const { return game_dir(id) / "mods"; }

  std::string create_and_install(const std::string& name, const std::string& game) {
    json settings = {{"name", name}, {"mcVersion", game}, {"loader", "fabric"},
                     {"loaderVersion", fabric->loader_version(state::Loader::Fabric)}};
    auto c = driver->call("instances_create", {{"input", settings}});
    EXPECT_TRUE(c.ok) << c.raw;
    if (!c.ok) return "";
    std::string id = c.value["id"];
    settings.update({{"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""},
                     {"width", nullptr}, {"height", nullptr}});
    auto u = driver->call("instances_update", {{"id", id}, {"settings", settings}});
    EXPECT_TRUE(u.ok) << u.raw;
    auto installed = driver->call("instance_install", {{"id", id}}, std::chrono::seconds(120));
    EXPECT_TRUE(installed.ok) << installed.raw;
    EXPECT_EQ(installed.value["versionId"], fabric->profile_id(state::Loader::Fabric, game));
    return id;
  }

  test::DriverAnswer install(const std::string& id, const std::string& platform, const std::string& project,
                             const json& version = nullptr) {
    json request = {{"platform", platform}, {"projectId", project}, {"projectType", "mod"},
                    {"target", {{"kind", "instance"}, {"instanceId", id}, {"world", nullptr}}}};
    if (!version.is_null()) request["versionId"] = version;
    return driver->call("content_install", {{"request", request}}, std::chrono::seconds(60));
  }

  // The content list's entries by path.
  std::map<std::string, json> listed(const std::string& id) {
    auto l = driver->call("content_list", {{"instanceId", id}});
    EXPECT_TRUE(l.ok) << l.raw;
    std::map<std::string, json> out;
    if (l.ok)
      for (const auto& e : l.value) out[e["path"]] = e;
    return out;
  }
  std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
  }
  std::vector<json> blocked_events() {
    std::vector<json> out;
    for (const auto& e : driver->events())
      if (e["event"] == "blocked-files") out.push_back(e["payload"]);
    return out;
  }

  // Starts the instance and waits for the game to end; its standard output lines.
  std::vector<std::string> run_game(const std::string& id) {
    auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
    EXPECT_TRUE(launched.ok) << launched.raw;
    EXPECT_TRUE(wait_stopped(id));
    auto states = events_of(id, "game-state");
    EXPECT_FALSE(states.empty());
    if (!states.empty()) {
      EXPECT_EQ(states.back()["exitCode"], 0) << states.back();
    }
    std::vector<std::string> out;
    for (const auto& l : events_of(id, "game-log"))
      if (l["stream"] == "stdout") out.push_back(l["line"]);
    return out;
  }
};

TEST_F(ContentFlow, InstallsChainsUpdatesWithheldFilesAndTheMenusFabricApi) {
  ASSERT_TRUE(seed_account());
  start_with_key();

  // 1. A Fabric instance of the platforms' game version, installed.
  const std::string id = create_and_install("Hafen", kGame);
  ASSERT_FALSE(id.empty());

  // 2. Harbor Cranes with its chain of required dependencies; the optional one stays out.
  auto chain = install(id, "modrinth", PlatformWorld::kChainA);
  ASSERT_TRUE(chain.ok) << chain.raw;
  EXPECT_EQ(chain.value["blocked"], 0);
  EXPECT_EQ(chain.value["warnings"], json::array());
  std::vector<std::pair<std::string, bool>> titles;
  for (const auto& i : chain.value["installed"]) titles.emplace_back(i["title"].get<std::string>(), i["dependency"].get<bool>());
  EXPECT_EQ(titles, (std::vector<std::pair<std::string, bool>>{{"Harbor Cranes", false}, {"Harbor Lib", true}, {"Tidal Config", true}}));
  const std::pair<const char*, const char*> chain_versions[] = {{PlatformWorld::kChainA, PlatformWorld::kChainAVersion},
                                                                {PlatformWorld::kChainB, PlatformWorld::kChainBVersion},
                                                                {PlatformWorld::kChainC, PlatformWorld::kChainCVersion}};
  auto rows = listed(id);
  ASSERT_EQ(rows.size(), 3u);
  std::set<std::string> chain_files;
  for (const auto& [project, version] : chain_versions) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second["projectId"] == project; });
    ASSERT_TRUE(row != rows.end()) << project;
    EXPECT_EQ(row->second["platform"], "modrinth");
    EXPECT_EQ(row->second["versionId"], version);
    EXPECT_EQ(row->second["enabled"], true);
    ASSERT_TRUE(row->first.starts_with("mods/")) << row->first;
    const auto file = row->second["fileName"].get<std::string>();
    EXPECT_EQ(test::read_file(mods(id) / file), platforms.modrinth_file(version)) << file;
    chain_files.insert(file);
  }
  EXPECT_EQ(files_in(mods(id)), chain_files);
  for (const auto& f : files_in(mods(id))) EXPECT_EQ(f.find("crane-recipes"), std::string::npos) << f;

  // The same request again fetches no file and leaves the folder as it was.
  platforms.clear_requests();
  auto again = install(id, "modrinth", PlatformWorld::kChainA);
  ASSERT_TRUE(again.ok) << again.raw;
  EXPECT_EQ(platforms.requests_under("/cdn/"), std::vector<std::string>{});
  EXPECT_EQ(files_in(mods(id)), chain_files);
  EXPECT_EQ(listed(id).size(), 3u);

  // 3. Lantern Lights 2.0.0 by version; the update check finds 2.1.0, which replaces it.
  auto lantern = install(id, "modrinth", PlatformWorld::kTwoVersions, PlatformWorld::kOlderVersion);
  ASSERT_TRUE(lantern.ok) << lantern.raw;
  ASSERT_EQ(lantern.value["installed"].size(), 1u) << lantern.raw;
  EXPECT_EQ(lantern.value["installed"][0]["versionName"], "2.0.0");
  const std::string old_file = lantern.value["installed"][0]["fileName"];
  EXPECT_EQ(test::read_file(mods(id) / old_file), platforms.modrinth_file(PlatformWorld::kOlderVersion));

  auto updates = driver->call("content_check_updates", {{"instanceId", id}});
  ASSERT_TRUE(updates.ok) << updates.raw;
  ASSERT_EQ(updates.value.size(), 1u) << updates.raw;
  const json update = updates.value[0];
  EXPECT_EQ(update["path"], "mods/" + old_file);
  EXPECT_EQ(update["projectId"], PlatformWorld::kTwoVersions);
  EXPECT_EQ(update["currentVersion"], "2.0.0");
  EXPECT_EQ(update["newVersionId"], PlatformWorld::kNewerVersion);
  EXPECT_EQ(update["newVersionName"], "2.1.0");

  auto applied = driver->call("content_apply_update", {{"instanceId", id}, {"update", update}}, std::chrono::seconds(60));
  ASSERT_TRUE(applied.ok) << applied.raw;
  ASSERT_EQ(applied.value["installed"].size(), 1u) << applied.raw;
  const std::string new_file = applied.value["installed"][0]["fileName"];
  EXPECT_NE(new_file, old_file);
  EXPECT_FALSE(fs::exists(mods(id) / old_file));
  EXPECT_EQ(test::read_file(mods(id) / new_file), platforms.modrinth_file(PlatformWorld::kNewerVersion));
  rows = listed(id);
  EXPECT_FALSE(rows.contains("mods/" + old_file));
  ASSERT_TRUE(rows.contains("mods/" + new_file));
  EXPECT_EQ(rows["mods/" + new_file]["versionId"], PlatformWorld::kNewerVersion);
  EXPECT_EQ(rows["mods/" + new_file]["versionName"], "2.1.0");
  EXPECT_EQ(rows.size(), 4u);

  // 4. Deepslate Drills: CurseForge withholds its file; it is taken from the Downloads folder.
  const auto& withheld = platforms.withheld_file();
  const size_t events_before = blocked_events().size();
  auto drills = install(id, "curseforge", std::to_string(PlatformWorld::kWithheldMod));
  ASSERT_TRUE(drills.ok) << drills.raw;
  EXPECT_EQ(drills.value["blocked"], 1) << drills.raw;
  EXPECT_FALSE(fs::exists(mods(id) / withheld.file_name));
  auto announced = blocked_events();
  ASSERT_GT(announced.size(), events_before);
  const json batches = announced.back();
  ASSERT_EQ(batches.size(), 1u) << batches;
  EXPECT_EQ(batches[0]["instanceId"], id);
  ASSERT_EQ(batches[0]["files"].size(), 1u) << batches;
  EXPECT_EQ(batches[0]["files"][0]["fileName"], withheld.file_name);
  EXPECT_EQ(batches[0]["files"][0]["sha1"], withheld.sha1);
  EXPECT_EQ(batches[0]["files"][0]["resolved"], false);

  // The user's browser saves the file: written beside, then renamed into the folder.
  const auto partial = home.root() / (withheld.file_name + ".part");
  test::write_file(partial, withheld.bytes);
  fs::rename(partial, downloads() / withheld.file_name);
  const size_t seen = blocked_events().size();
  EXPECT_TRUE(wait_event(
      [&](const json& e) {
        if (e["event"] != "blocked-files") return false;
        for (const auto& b : e["payload"])
          for (const auto& f : b["files"])
            if (f["fileName"] == withheld.file_name && f["resolved"] == true) return true;
        return false;
      },
      std::chrono::seconds(15)))
      << "events after the download: " << blocked_events().size() - seen;
  EXPECT_EQ(test::read_file(mods(id) / withheld.file_name), withheld.bytes);
  EXPECT_EQ(test::read_file(downloads() / withheld.file_name), withheld.bytes);
  rows = listed(id);
  ASSERT_TRUE(rows.contains("mods/" + withheld.file_name)) << rows.size();
  EXPECT_EQ(rows["mods/" + withheld.file_name]["platform"], "curseforge");
  EXPECT_EQ(rows["mods/" + withheld.file_name]["projectId"], std::to_string(PlatformWorld::kWithheldMod));
  EXPECT_EQ(rows["mods/" + withheld.file_name]["versionId"], std::to_string(PlatformWorld::kWithheldFile));
  EXPECT_EQ(rows.size(), 5u);

  // 5. The filled instance starts and ends normally; its game version has no
  //    menu jar, so the start asks the platforms nothing.
  platforms.clear_requests();
  auto out = run_game(id);
  EXPECT_THAT(out, testing::Contains("plain stdout line"));
  EXPECT_THAT(out, testing::Contains("MAIN-CLASS " + fabric->main_class(state::Loader::Fabric)));
  EXPECT_EQ(platforms.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(mods(id) / "quarrytide-menu.jar"));

  // An instance of a game version with a menu jar: the first start puts the
  // jar in place and installs the Fabric API that suits it, then the game runs.
  const std::string menu_id = create_and_install("Mit Menü", kMenuGame);
  ASSERT_FALSE(menu_id.empty());
  auto menu_out = run_game(menu_id);
  EXPECT_THAT(menu_out, testing::Contains("plain stdout line"));
  EXPECT_EQ(test::read_file(mods(menu_id) / "quarrytide-menu.jar"), test::read_file(menu_source()));
  EXPECT_TRUE(fs::is_regular_file(game_dir(menu_id) / ".quarrytide" / "menu.json"));
  rows = listed(menu_id);
  auto api = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.second["projectId"] == PlatformWorld::kFabricApi; });
  ASSERT_TRUE(api != rows.end()) << "no Fabric API row among " << rows.size();
  EXPECT_EQ(api->second["platform"], "modrinth");
  EXPECT_EQ(api->second["versionId"], PlatformWorld::kFabricApiOlderVersion);
  EXPECT_EQ(api->second["enabled"], true);
  EXPECT_EQ(test::read_file(game_dir(menu_id) / api->first), platforms.modrinth_file(PlatformWorld::kFabricApiOlderVersion));
  EXPECT_EQ(files_in(mods(menu_id)), (std::set<std::string>{"quarrytide-menu.jar", api->second["fileName"].get<std::string>()}));
  EXPECT_EQ(finish(), 0);
  const auto log = driver->stderr_text();
  EXPECT_EQ(log.find("QUARRYTIDE-Menü konnte nicht vorbereitet werden"), std::string::npos) << log;
}

TEST_F(ContentFlow, TheWorldTunnelModInstallsBySlugAndTheGameNamesItsAddress) {
  ASSERT_TRUE(seed_account());
  start_with_key();
  const std::string id = create_and_install("Offene Welt", kGame);
  ASSERT_FALSE(id.empty());

  // The invite dialog's request: the slug, no version.
  auto tunnel = install(id, "modrinth", "e4mc");
  ASSERT_TRUE(tunnel.ok) << tunnel.raw;
  ASSERT_EQ(tunnel.value["installed"].size(), 1u) << tunnel.raw;
  EXPECT_EQ(tunnel.value["installed"][0]["title"], "e4mc");
  const std::string file = tunnel.value["installed"][0]["fileName"];
  const auto rows = listed(id);
  ASSERT_TRUE(rows.contains("mods/" + file)) << file;
  EXPECT_EQ(test::read_file(mods(id) / file), platforms.modrinth_file(rows.at("mods/" + file)["versionId"].get<std::string>()));

  // Asked to, the game stand-in opens its world and prints the address after a planted one in chat.
  json settings = {{"name", "Offene Welt"}, {"mcVersion", kGame}, {"loader", "fabric"},
                   {"loaderVersion", fabric->loader_version(state::Loader::Fabric)}, {"javaPath", nullptr},
                   {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", "-Dstandin.tunnel=blue-fox"},
                   {"width", nullptr}, {"height", nullptr}};
  ASSERT_TRUE(driver->call("instances_update", {{"id", id}, {"settings", settings}}).ok);
  const auto lines = run_game(id);
  const auto chat = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("[CHAT]") != std::string::npos; });
  const auto opened = std::find(lines.begin(), lines.end(), "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: blue-fox.e4mc.link");
  ASSERT_NE(chat, lines.end());
  ASSERT_NE(opened, lines.end());
  EXPECT_LT(chat, opened);
  EXPECT_EQ(finish(), 0);
}

TEST_F(ContentFlow, ATrialsTunnelNameOpensTheWorldOnlyWithTheTunnelModAndKeepsItOpen) {
  ASSERT_TRUE(seed_account());
  // As scripts/start.sh --mocks sets it for trying "My world" invites by hand.
  start_with_key({"QUARRYTIDE_STANDIN_TUNNEL=trial-world"});
  const std::string id = create_and_install("Welt von Hand", kGame);
  ASSERT_FALSE(id.empty());
  const std::string opened = "[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: trial-world.e4mc.link";

  // Without the mod the game runs to its end (exit code 0) and opens nothing.
  auto lines = run_game(id);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), opened), 0);

  // With it, the world opens and stays open while the game runs, until it is stopped.
  ASSERT_TRUE(install(id, "modrinth", "e4mc").ok);
  auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(launched.ok) << launched.raw;
  ASSERT_TRUE(wait_event([&](const json& e) {
    return e["event"] == "game-log" && e["payload"]["instanceId"] == id && e["payload"]["line"] == "WAITING";
  }));
  lines.clear();
  for (const auto& l : events_of(id, "game-log")) lines.push_back(l["line"]);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), opened), 1);
  EXPECT_EQ(count_states(id, "stopped"), 1u) << "the game still runs";
  auto killed = driver->call("instance_kill", {{"id", id}});
  ASSERT_TRUE(killed.ok) << killed.raw;
  EXPECT_TRUE(wait_stopped(id, 2));
  EXPECT_EQ(finish(), 0);
}

TEST_F(ContentFlow, TheGamesFirstStartMakesTheWorldADataPackGoesInto) {
  ASSERT_TRUE(seed_account());
  start_with_key();
  const std::string id = create_and_install("Erste Welt", kGame);
  ASSERT_FALSE(id.empty());
  const auto worlds = [&] {
    auto w = driver->call("content_worlds", {{"instanceId", id}});
    EXPECT_TRUE(w.ok) << w.raw;
    return w.value;
  };
  EXPECT_EQ(worlds(), json::array());

  // As the real game does, the first start leaves a world behind.
  run_game(id);
  EXPECT_EQ(worlds(), json::array({"New World"}));

  // The trial's data pack installs into it.
  json request = {{"platform", "modrinth"}, {"projectId", PlatformWorld::kDataPack}, {"projectType", "datapack"},
                  {"target", {{"kind", "instance"}, {"instanceId", id}, {"world", "New World"}}}};
  auto installed = driver->call("content_install", {{"request", request}}, std::chrono::seconds(60));
  ASSERT_TRUE(installed.ok) << installed.raw;
  ASSERT_EQ(installed.value["installed"].size(), 1u) << installed.raw;
  const std::string path = "saves/New World/datapacks/" + installed.value["installed"][0]["fileName"].get<std::string>();
  EXPECT_EQ(test::read_file(game_dir(id) / path), platforms.modrinth_file(PlatformWorld::kDataPackVersion));

  // Later starts keep that world, with its data pack, and make no other.
  auto again = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(again.ok) << again.raw;
  ASSERT_TRUE(wait_stopped(id, 2));
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  EXPECT_EQ(worlds(), json::array({"New World"}));
  EXPECT_TRUE(listed(id).contains(path)) << path;
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace qt::content
