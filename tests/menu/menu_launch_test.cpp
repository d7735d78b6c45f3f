// A Fabric start through the headless driver whose Fabric API cannot be had:
// the menu warning is logged and the game starts all the same.
#include <gtest/gtest.h>

#include "support/fabric_world.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"
#include "support/standin.hpp"

namespace qt::menu {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class MenuAtLaunch : public test::GameDriverTest {
 protected:
  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::FabricWorld> world;
  test::MockServer modrinth;  // answers every request with 503

  void SetUp() override {
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    // 1.21.1, one of the versions a menu jar is made for.
    auto doc = json::parse(test::read_file(test::fixtures_dir() / "mojang/versions/1.21.11.json"));
    doc["id"] = "1.21.1";
    test::write_file(home.root() / "1.21.1.json", doc.dump());
    test::MirrorSpec spec;
    spec.versions = {home.root() / "1.21.1.json"};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    spec.java_runtimes = {21};
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    world = std::make_unique<test::FabricWorld>(std::vector<std::string>{"1.21.1"});
    modrinth.http().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    modrinth.start();
    json endpoints = mirror->content().endpoints();
    endpoints.update(json(world->endpoints()));
    endpoints["modrinth"] = modrinth.base();
    test::write_file(endpoints_file(), endpoints.dump(2));
    test::write_file(resources() / "resources/mods/quarrytide-menu-1.21.1.jar", "menu 1.21.1");
  }
  fs::path resources() const { return home.root() / "app"; }
};

TEST_F(MenuAtLaunch, AFailedFabricApiInstallationIsAWarningAndTheGameStarts) {
  ASSERT_TRUE(seed_account());
  driver = std::make_unique<test::DriverProcess>(
      home.env(), std::vector<std::string>{"--endpoints", endpoints_file().string(), "--resources", resources().string()});

  json settings = {{"name", "Menüwelt"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}, {"loaderVersion", world->loader_version(state::Loader::Fabric)}};
  auto c = driver->call("instances_create", {{"input", settings}});
  ASSERT_TRUE(c.ok) << c.raw;
  const std::string id = c.value["id"];
  settings.update({{"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""}, {"width", nullptr}, {"height", nullptr}});
  ASSERT_TRUE(driver->call("instances_update", {{"id", id}, {"settings", settings}}).ok);

  auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(launched.ok) << launched.raw;
  ASSERT_TRUE(wait_stopped(id));
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  bool ran = false;
  for (const auto& l : events_of(id, "game-log")) ran = ran || l["line"] == "plain stdout line";
  EXPECT_TRUE(ran);

  const auto game_dir = home.data_dir() / "instances" / id / "minecraft";
  EXPECT_EQ(test::read_file(game_dir / "mods/quarrytide-menu.jar"), "menu 1.21.1");
  EXPECT_TRUE(fs::exists(game_dir / ".quarrytide/menu.json"));
  EXPECT_EQ(finish(), 0);
  const auto log = driver->stderr_text();
  EXPECT_NE(log.find("[quarrytide_lib::menu][WARN] QUARRYTIDE-Menü konnte nicht vorbereitet werden: "), std::string::npos) << log;
}

}  // namespace
}  // namespace qt::menu
