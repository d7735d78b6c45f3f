// Fabric starts through the headless driver with the menu: a Fabric API that
// cannot be had is a logged warning and the game starts all the same; one
// that was switched off is installed again before the menu jar goes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/hash.hpp"
#include "menu/menu.hpp"

#include "support/fabric_world.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"
#include "support/standin.hpp"

namespace qt::menu {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs a real launch of a Fabric 1.21.1 instance against local servers. The mirror and the Fabric
// world provide the addresses for the game and the loader, while the separate modrinth server lets
// a test decide through one flag whether the Fabric API can be had.
class MenuAtLaunch : public test::GameDriverTest {
 protected:
  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::FabricWorld> world;
  test::MockServer modrinth;  // answers every request with 503, or serves the Fabric API once told to
  // Atomic because the test body sets it while the request handler reads it on the server's side.
  std::atomic<bool> serve_fabric_api{false};
  // Guards modrinth_requests, which the handler appends to and api_jar_requests() counts.
  std::mutex m;
  std::vector<std::string> modrinth_requests;
  // The same name serves as the download path, the "filename" in the version listing and the file
  // looked for in the mods folder, so these have to agree.
  const std::string api_jar = "fabric-api-0.116.0+1.21.1.jar";

  // The order matters: the servers exist before the endpoints file is written, since that file
  // carries their base addresses, and start_with_instance() later hands its path to the driver.
  void SetUp() override {
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    // 1.21.1, one of the versions a menu jar is made for.
    auto doc = json::parse(test::read_file(test::fixtures_dir() / "mojang/versions/1.21.11.json"));
    // The rest of the document stays that of 1.21.11; with the id changed, the mirror offers it as
    // 1.21.1.
    doc["id"] = "1.21.1";
    test::write_file(home.root() / "1.21.1.json", doc.dump());
    test::MirrorSpec spec;
    spec.versions = {home.root() / "1.21.1.json"};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    spec.java_runtimes = {21};
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    world = std::make_unique<test::FabricWorld>(std::vector<std::string>{"1.21.1"});
    // The pattern matches any GET path, so lookups, listings and downloads land in one handler and
    // are recorded together.
    modrinth.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer_modrinth(req, res); });
    modrinth.start();
    json endpoints = mirror->content().endpoints();
    // update() overwrites keys that are already there, and modrinth is set last, so its address
    // holds whatever the two other sets contain.
    endpoints.update(json(world->endpoints()));
    endpoints["modrinth"] = modrinth.base();
    test::write_file(endpoints_file(), endpoints.dump(2));
    // The driver is given the "app" folder, and the jars lie in resources/mods below it. The text
    // inside names the version, so a test can tell from the instance's copy which jar it came
    // from.
    test::write_file(resources() / "resources/mods/quarrytide-menu-1.21.1.jar", "menu 1.21.1");
  }
  fs::path resources() const { return home.root() / "app"; }

  // Records the path first, then answers. The status starts as 503 and turns to 200 in the three
  // known branches, so an unknown path still fails while the API is being served.
  void answer_modrinth(const httplib::Request& req, httplib::Response& res) {
    {
      // The inner block ends the lock before the answer is built, so it covers just the append.
      std::lock_guard lock(m);
      modrinth_requests.push_back(req.path);
    }
    res.status = 503;
    if (!serve_fabric_api) return;
    const std::string project = "/project/" + std::string(kFabricApiProjectId);
    // Size and SHA-1 in the listing are worked out from this very string, which is also what the
    // download returns: 14 bytes here. Changing the text keeps all three in step.
    const std::string bytes = "api for 1.21.1";
    if (req.path == project) {
      res.status = 200;
      res.set_content(json{{"id", kFabricApiProjectId}, {"slug", "fabric-api"}, {"title", "Fabric API"}, {"project_type", "mod"}}.dump(),
                      "application/json");
    } else if (req.path == project + "/version") {
      res.status = 200;
      // An array with one version, whose game version and loader are those of the instance. Its
      // file address points back at this server, so the download is recorded as well.
      res.set_content(json::array({{{"id", "0.116.0+1.21.1"},
                                    {"project_id", kFabricApiProjectId},
                                    {"name", "Fabric API 0.116.0"},
                                    {"version_number", "0.116.0+1.21.1"},
                                    {"version_type", "release"},
                                    {"date_published", "2024-06-01T00:00:00Z"},
                                    {"game_versions", {"1.21.1"}},
                                    {"loaders", {"fabric"}},
                                    {"dependencies", json::array()},
                                    {"files",
                                     {{{"url", modrinth.base() + "/files/" + api_jar},
                                       {"filename", api_jar},
                                       {"primary", true},
                                       {"size", bytes.size()},
                                       {"hashes", {{"sha1", core::sha1_hex(bytes)}}}}}}}})
                          .dump(),
                      "application/json");
    } else if (req.path == "/files/" + api_jar) {
      res.status = 200;
      res.set_content(bytes, "application/java-archive");
    }
  }
  // Counts downloads of the jar itself; project and version lookups have other paths and do not
  // add to the number.
  size_t api_jar_requests() {
    std::lock_guard lock(m);
    return std::count(modrinth_requests.begin(), modrinth_requests.end(), "/files/" + api_jar);
  }

  // A signed-in driver with a Fabric instance of 1.21.1 made to start quickly; its id.
  std::string start_with_instance() {
    // gtest's ASSERT macros need a function returning void, so a failed step is reported as an
    // empty id, which the tests check before they go on.
    if (!seed_account()) return {};
    driver = std::make_unique<test::DriverProcess>(
        home.env(), std::vector<std::string>{"--endpoints", endpoints_file().string(), "--resources", resources().string()});
    json settings = {{"name", "Menüwelt"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}, {"loaderVersion", world->loader_version(state::Loader::Fabric)}};
    auto c = driver->call("instances_create", {{"input", settings}});
    if (!c.ok) return {};
    const std::string id = c.value["id"];
    // The object sent for creation is extended and sent again, so the update repeats name, version
    // and loader beside the new members. The game gets between 64 and 256 MB.
    settings.update({{"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""}, {"width", nullptr}, {"height", nullptr}});
    if (!driver->call("instances_update", {{"id", id}, {"settings", settings}}).ok) return {};
    return id;
  }
};

// serve_fabric_api stays false, so each request to modrinth ends in 503. The launch must succeed
// anyway, and the menu jar must still reach the mods folder.
TEST_F(MenuAtLaunch, AFailedFabricApiInstallationIsAWarningAndTheGameStarts) {
  const std::string id = start_with_instance();
  ASSERT_FALSE(id.empty());

  auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(launched.ok) << launched.raw;
  ASSERT_TRUE(wait_stopped(id));
  // The last state event is the one after the game has stopped, hence the wait before it.
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  // One matching line anywhere in the log is enough; other output of the game does not matter.
  bool ran = false;
  for (const auto& l : events_of(id, "game-log")) ran = ran || l["line"] == "plain stdout line";
  EXPECT_TRUE(ran);

  const auto game_dir = home.data_dir() / "instances" / id / "minecraft";
  EXPECT_EQ(test::read_file(game_dir / "mods/quarrytide-menu.jar"), "menu 1.21.1");
  EXPECT_TRUE(fs::exists(game_dir / ".quarrytide/menu.json"));
  // The driver is brought to its end before its stderr is read, so the warning cannot be missing
  // merely because it was still running.
  EXPECT_EQ(finish(), 0);
  const auto log = driver->stderr_text();
  // The text looked for ends at the colon, which leaves the cause that follows open.
  EXPECT_NE(log.find("[quarrytide_lib::menu][WARN] QUARRYTIDE-Menü konnte nicht vorbereitet werden: "), std::string::npos) << log;
}

// The check before a start reads the content as its list shows it: a Fabric
// API switched off there counts as missing and is installed again.
TEST_F(MenuAtLaunch, ASwitchedOffFabricApiIsInstalledAgainBeforeTheMenu) {
  // Set before the driver exists, so the first launch already finds the API.
  serve_fabric_api = true;
  const std::string id = start_with_instance();
  ASSERT_FALSE(id.empty());
  const auto mods = home.data_dir() / "instances" / id / "minecraft" / "mods";

  ASSERT_TRUE(driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120)).ok);
  ASSERT_TRUE(wait_stopped(id));
  // The first launch fetched the jar once; this is the base for the count after the second launch.
  EXPECT_EQ(api_jar_requests(), 1u);
  EXPECT_EQ(test::read_file(mods / api_jar), "api for 1.21.1");
  auto off = driver->call("content_set_enabled", {{"instanceId", id}, {"path", "mods/" + api_jar}, {"enabled", false}});
  ASSERT_TRUE(off.ok) << off.raw;
  // Stops the test if the jar still has its active name, since the second launch would then have
  // nothing to put back.
  ASSERT_FALSE(fs::exists(mods / api_jar));

  auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(launched.ok) << launched.raw;
  // The first launch has already stopped once, so the wait is for the second stop.
  ASSERT_TRUE(wait_stopped(id, 2));
  // A second download shows that the jar was fetched anew, not that the switched-off file got its
  // name back.
  EXPECT_EQ(api_jar_requests(), 2u);
  EXPECT_EQ(test::read_file(mods / api_jar), "api for 1.21.1");
  EXPECT_EQ(test::read_file(mods / "quarrytide-menu.jar"), "menu 1.21.1");
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  EXPECT_EQ(finish(), 0);
  const auto log = driver->stderr_text();
  // Shorter than the text in the test above, without module and level, so the message fails this
  // check under any prefix.
  EXPECT_EQ(log.find("QUARRYTIDE-Menü konnte nicht vorbereitet werden"), std::string::npos) << log;
}

}  // namespace
}  // namespace qt::menu
