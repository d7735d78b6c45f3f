// Fabric and Quilt instances through the headless driver, against loopback
// stand-ins of the game vendor's hosts and of the loaders' services: the
// loader list, the installation of the loader's profile and libraries, a game
// started through the loader's entry point, later launches on the fast path,
// and installations while the metadata service is down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "meta/maven.hpp"
#include "support/fabric_world.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/standin.hpp"

namespace qt::loaders {
namespace {

using nlohmann::json;
using testing::Contains;
namespace fs = std::filesystem;

struct LoaderCase {
  state::Loader loader;
  std::string name;  // as the commands take it
  std::string versions;  // versions_loader's answer for the served game version
  // Libraries of the profile and the stand-in repository each must come from.
  std::vector<std::string> library_urls;
  std::string not_found;  // the install error when the metadata service answers 503
};

const LoaderCase kCases[] = {
    {state::Loader::Fabric, "fabric", R"([{"id":"0.14.6","stable":true},{"id":"0.14.11","stable":false}])",
     {"/fabric-maven/net/fabricmc/fabric-loader/0.14.6/fabric-loader-0.14.6.jar",
      "/fabric-maven/net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar",
      "/fabric-maven/net/fabricmc/intermediary/1.19/intermediary-1.19.jar"},
     "Fabric 0.14.6 für Minecraft 1.21.11 nicht gefunden (HTTP 503)."},
    {state::Loader::Quilt, "quilt", R"([{"id":"0.17.0-beta.2","stable":false},{"id":"0.17.0-beta.1","stable":false}])",
     {"/quilt-maven/repository/release/org/quiltmc/quilt-loader/0.17.0-beta.2/quilt-loader-0.17.0-beta.2.jar",
      "/quilt-maven/repository/release/org/quiltmc/quilt-json5/1.0.1/quilt-json5-1.0.1.jar",
      "/fabric-maven/net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar"},
     "Quilt 0.17.0-beta.2 für Minecraft 1.21.11 nicht gefunden (HTTP 503)."},
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderInstances : public test::GameDriverTest, public testing::WithParamInterface<LoaderCase> {
 protected:
  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::FabricWorld> world;

  void SetUp() override {
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    spec.java_runtimes = {21};
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    world = std::make_unique<test::FabricWorld>(std::vector<std::string>{"1.21.11"});
    json endpoints = mirror->content().endpoints();
    endpoints.update(json(world->endpoints()));
    test::write_file(endpoints_file(), endpoints.dump(2));
  }

  state::Loader loader() const { return GetParam().loader; }
  std::string version_id() const { return world->profile_id(loader(), "1.21.11"); }
  fs::path version_dir() const { return home.data_dir() / "meta" / "versions" / version_id(); }
  std::vector<std::string> meta_requests() const { return world->requests_under(world->meta_path(loader())); }

  // An instance of the served pair with a small heap; Java comes from the mirror's runtime.
  std::string create_instance(const std::string& name) {
    json settings = {{"name", name}, {"mcVersion", "1.21.11"}, {"loader", GetParam().name},
                     {"loaderVersion", world->loader_version(loader())}};
    auto c = driver->call("instances_create", {{"input", settings}});
    EXPECT_TRUE(c.ok) << c.raw;
    std::string id = c.ok ? c.value["id"].get<std::string>() : "";
    settings.update({{"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""},
                     {"width", nullptr}, {"height", nullptr}});
    auto u = driver->call("instances_update", {{"id", id}, {"settings", settings}});
    EXPECT_TRUE(u.ok) << u.raw;
    return id;
  }
  test::DriverAnswer install(const std::string& id) {
    return driver->call("instance_install", {{"id", id}}, std::chrono::seconds(120));
  }
  json row(const std::string& id) {
    for (const auto& i : driver->call("instances_list").value)
      if (i["id"] == id) return i;
    return nullptr;
  }
  // Launches and waits for the nth end; the game's standard output lines of all its runs.
  std::vector<std::string> launch(const std::string& id, size_t nth) {
    auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
    EXPECT_TRUE(launched.ok) << launched.raw;
    EXPECT_TRUE(wait_stopped(id, nth));
    EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
    std::vector<std::string> out;
    for (const auto& l : events_of(id, "game-log"))
      if (l["stream"] == "stdout") out.push_back(l["line"]);
    return out;
  }
  // The loader's entry point ran and handed over to the game, once per run.
  void expect_started_through_loader(const std::vector<std::string>& out, size_t runs) {
    const std::string entry = "MAIN-CLASS " + world->main_class(loader());
    EXPECT_EQ(std::count(out.begin(), out.end(), entry), static_cast<long>(runs));
    EXPECT_EQ(std::count(out.begin(), out.end(), "plain stdout line"), static_cast<long>(runs));
    auto at = [&](const std::string& line) { return std::find(out.begin(), out.end(), line) - out.begin(); };
    EXPECT_LT(at(entry), at("ARG --username"));
  }
};

TEST_P(LoaderInstances, InstallFromTheLoadersServicesAndStartThroughItsEntryPoint) {
  ASSERT_TRUE(seed_account());
  start();

  // The list for the served game version; the service's 400 for another is an empty list.
  auto versions = driver->call("versions_loader", {{"loader", GetParam().name}, {"mcVersion", "1.21.11"}});
  ASSERT_TRUE(versions.ok) << versions.raw;
  EXPECT_EQ(versions.value, json::parse(GetParam().versions));
  EXPECT_EQ(driver->call("versions_loader", {{"loader", GetParam().name}, {"mcVersion", "1.12.2"}}).value, json::array());

  auto id = create_instance("Mit Loader");
  world->clear_requests();
  auto installed = install(id);
  ASSERT_TRUE(installed.ok) << installed.raw;
  EXPECT_EQ(installed.value["versionId"], version_id());

  // The profile lies under its own id, on top of 1.21.11, with the game's jar beside it.
  auto stored = json::parse(test::read_file(version_dir() / (version_id() + ".json")));
  EXPECT_EQ(stored["id"], version_id());
  EXPECT_EQ(stored["inheritsFrom"], "1.21.11");
  EXPECT_EQ(stored["mainClass"], world->main_class(loader()));
  EXPECT_EQ(test::read_file(version_dir() / (version_id() + ".jar")), test::standin_jar());

  // Asked once for the profile; every library from the repository its profile names.
  EXPECT_EQ(meta_requests(), std::vector<std::string>{world->meta_path(loader()) + "/versions/loader/1.21.11/" +
                                                      world->loader_version(loader()) + "/profile/json"});
  const auto requests = world->requests();
  for (const auto& url : GetParam().library_urls) EXPECT_THAT(requests, Contains(url));
  ASSERT_TRUE(stored["libraries"].is_array());
  for (const auto& lib : stored["libraries"]) {
    const std::string name = lib["name"];
    const std::string relative = meta::maven_path(name)->generic_string();
    const std::string url_path = lib["url"].get<std::string>().substr(world->base().size()) + relative;
    EXPECT_THAT(requests, Contains(url_path)) << name;
    const auto file = home.data_dir() / "meta" / "libraries" / relative;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(test::read_file(file), world->served(url_path)) << name;
  }

  // Two starts, both on the fast path: no loader service is asked anything.
  world->clear_requests();
  expect_started_through_loader(launch(id, 1), 1);
  expect_started_through_loader(launch(id, 2), 2);
  EXPECT_EQ(world->requests(), std::vector<std::string>{});
  EXPECT_EQ(row(id)["versionId"], version_id());
  EXPECT_EQ(finish(), 0);
}

TEST_P(LoaderInstances, WithTheMetadataServiceDownTheStoredProfileServes) {
  ASSERT_TRUE(seed_account());
  start();
  const std::string meta = world->meta_path(loader());
  struct Outage {
    int fault;
    std::string error_start;
  };
  const Outage outages[] = {{503, GetParam().not_found}, {test::FabricWorld::kDropConnection, "Netzwerkfehler: "}};

  // Nothing stored yet: the installation fails and records no version.
  auto first = create_instance("Erste");
  for (const auto& outage : outages) {
    world->clear_faults();
    world->set_fault(meta, outage.fault);
    auto refused = install(first);
    ASSERT_FALSE(refused.ok) << refused.raw;
    EXPECT_TRUE(refused.value.get<std::string>().starts_with(outage.error_start)) << refused.raw;
    EXPECT_FALSE(fs::exists(version_dir() / (version_id() + ".json")));
    EXPECT_EQ(row(first)["versionId"], nullptr);
  }
  world->clear_faults();
  ASSERT_TRUE(install(first).ok);
  const auto stored = test::read_file(version_dir() / (version_id() + ".json"));

  // A second instance of the same pair runs the whole pipeline while the service is down.
  for (const auto& outage : outages) {
    world->clear_faults();
    world->set_fault(meta, outage.fault);
    auto other = create_instance("Ohne Dienst " + std::to_string(outage.fault));
    auto installed = install(other);
    ASSERT_TRUE(installed.ok) << outage.fault << ": " << installed.raw;
    EXPECT_EQ(installed.value["versionId"], version_id());
    EXPECT_EQ(test::read_file(version_dir() / (version_id() + ".json")), stored);
    expect_started_through_loader(launch(other, 1), 1);
  }
  EXPECT_EQ(finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(FabricAndQuilt, LoaderInstances, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LoaderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qt::loaders
