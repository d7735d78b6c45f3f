// The whole road of a modpack through the headless driver, against loopback
// stand-ins of the game vendor's hosts, the Fabric services and the content
// platforms: install the Modrinth pack and the CurseForge pack the platform
// stand-in serves, start the new instance (the game ends normally), then
// share it and import the package into another instance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include "support/fabric_world.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/platform_world.hpp"
#include "support/standin.hpp"

namespace qt::content {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using test::PlatformWorld;

class ModpackFlow : public test::GameDriverTest {
 protected:
  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::FabricWorld> loaders;
  std::unique_ptr<PlatformWorld> platforms;

  void SetUp() override {
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    spec.java_runtimes = {21};
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    loaders = std::make_unique<test::FabricWorld>(std::vector<std::string>{"1.21.11"});
    platforms = std::make_unique<PlatformWorld>();
    json endpoints = mirror->content().endpoints();
    // update overwrites keys that are already present, so where two maps name the same host the
    // later one wins.
    endpoints.update(json(loaders->endpoints()));
    endpoints.update(json(platforms->endpoints()));
    test::write_file(endpoints_file(), endpoints.dump(2));
    // The account and the endpoints file have to be in place before the driver process starts
    // below. A failed assertion here also keeps the test body from running.
    ASSERT_TRUE(seed_account());
    auto env = home.env();
    env.push_back(std::string("QUARRYTIDE_CURSEFORGE_API_KEY=") + PlatformWorld::kCurseForgeKey);
    driver = std::make_unique<test::DriverProcess>(env, std::vector<std::string>{"--endpoints", endpoints_file().string()});
  }

  // A Modrinth project's record from the stand-in, by slug.
  json modrinth_project(const std::string& slug) {
    httplib::Client c(platforms->base());
    auto r = c.Get("/modrinth/v2/project/" + slug);
    EXPECT_TRUE(r && r->status == 200);
    return r ? json::parse(r->body) : json();
  }
  // Small heap for the test game.
  void shrink(const json& instance) {
    // The name, version and loader are repeated from the instance, so the update leaves them as
    // they were while the heap is set to 64 to 256 MB.
    json settings = {{"name", instance["name"]}, {"mcVersion", instance["mcVersion"]}, {"loader", instance["loader"]},
                     {"loaderVersion", instance["loaderVersion"]}, {"javaPath", nullptr}, {"memoryMinMb", 64},
                     {"memoryMaxMb", 256}, {"jvmArgs", ""}, {"width", nullptr}, {"height", nullptr}};
    auto u = driver->call("instances_update", {{"id", instance["id"]}, {"settings", settings}});
    EXPECT_TRUE(u.ok) << u.raw;
  }
  void launch_and_wait(const std::string& id) {
    // An installation ends in "stopped" too, so the earlier ones are counted first. With one stop
    // already seen, the wait below is for the second, not for the one that is already there.
    const size_t before = count_states(id, "stopped");
    auto launched = driver->call("instance_launch", {{"id", id}}, std::chrono::seconds(120));
    ASSERT_TRUE(launched.ok) << launched.raw;
    ASSERT_TRUE(wait_stopped(id, before + 1));
    EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  }
  // Gives one "path project" string for each listed file, with "-" where no project is known. As a
  // set, two instances compare equal whatever order the driver lists them in.
  std::set<std::string> content_of(const std::string& id) {
    std::set<std::string> out;
    auto listed = driver->call("content_list", {{"instanceId", id}});
    EXPECT_TRUE(listed.ok) << listed.raw;
    for (const auto& e : listed.value)
      out.insert(e["path"].get<std::string>() + " " + (e["projectId"].is_string() ? e["projectId"].get<std::string>() : "-"));
    return out;
  }
};

TEST_F(ModpackFlow, PlatformPacksInstallStartAndShare) {
  const json harbor = modrinth_project("harbor-builders");
  const json sources[] = {
      {{"platform", "modrinth"}, {"projectId", harbor["id"]}, {"versionId", harbor["versions"][0]}},
      {{"platform", "curseforge"}, {"projectId", "963012"}, {"versionId", "7299909"}},
  };
  std::vector<json> packs;
  for (const auto& source : sources) {
    auto installed = driver->call("modpack_install", {{"source", source}}, std::chrono::seconds(180));
    // Stopping at the first failure guarantees that packs holds both instances when it is indexed
    // below.
    ASSERT_TRUE(installed.ok) << installed.raw;
    EXPECT_EQ(installed.value["blocked"], 0);
    EXPECT_EQ(installed.value["warnings"], json::array());
    const json& inst = installed.value["instance"];
    EXPECT_EQ(inst["loader"], "fabric");
    EXPECT_EQ(inst["loaderVersion"], "0.14.6");
    EXPECT_TRUE(inst["versionId"].is_string());
    packs.push_back(inst);
  }
  const fs::path harbor_dir = packs[0]["gameDir"].get<std::string>();
  EXPECT_TRUE(fs::exists(harbor_dir / "config/harbor-builders.txt"));
  EXPECT_TRUE(fs::exists(fs::path(packs[1]["gameDir"].get<std::string>()) / "config/tiderunners.txt"));
  // Taken before share_build, which may change the projects listed for these files; afterwards
  // only the number of files is compared with this.
  const auto harbor_content = content_of(packs[0]["id"]);
  EXPECT_EQ(harbor_content.size(), 4u);
  EXPECT_EQ(content_of(packs[1]["id"]), (std::set<std::string>{"mods/goblintraders-fabric-1.21.11-1.10.1.jar 667389"}));

  for (const auto& inst : packs) {
    // The heap settings must be stored before the launch that is to use them.
    shrink(inst);
    launch_and_wait(inst["id"]);
  }

  // With includeConfigs the package carries the config file that is compared byte for byte in the
  // copy further down.
  auto built = driver->call("share_build", {{"id", packs[0]["id"]}, {"includeConfigs", true}}, std::chrono::seconds(60));
  ASSERT_TRUE(built.ok) << built.raw;
  EXPECT_EQ(built.value["manifest"]["content"].size(), 4u);
  EXPECT_EQ(built.value["manifest"]["skipped"], json::array());
  auto imported = driver->call("share_import",
                               {{"name", "Shared Harbor"}, {"manifest", built.value["manifest"]}, {"files", built.value["files"]}},
                               std::chrono::seconds(180));
  ASSERT_TRUE(imported.ok) << imported.raw;
  EXPECT_EQ(imported.value["warnings"], json::array());
  const json& copy = imported.value["instance"];
  EXPECT_EQ(copy["loaderVersion"], "0.14.6");
  // The build identified the pack's files on Modrinth: both list them with their projects.
  const auto identified = content_of(packs[0]["id"]);
  EXPECT_EQ(identified.size(), harbor_content.size());
  EXPECT_EQ(identified.count("mods/harbor-cranes-2.2.0.jar " + std::string(PlatformWorld::kChainA)), 1u);
  // The copy is compared with the list read after the build, so it must have the same paths and
  // the same projects.
  EXPECT_EQ(content_of(copy["id"]), identified);
  const fs::path copy_dir = copy["gameDir"].get<std::string>();
  EXPECT_EQ(test::read_file(copy_dir / "config/harbor-builders.txt"), test::read_file(harbor_dir / "config/harbor-builders.txt"));
  shrink(copy);
  launch_and_wait(copy["id"]);
  EXPECT_EQ(finish(), 0);
}

TEST_F(ModpackFlow, ThePackOfferedAsADownloadedFileImports) {
  // The file quarrytide-mocks places for a person to pick, in a download folder.
  const auto pack = platforms->modpack_file();
  ASSERT_TRUE(pack.file_name.ends_with(".mrpack")) << pack.file_name;
  const fs::path picked = home.root() / "Downloads" / pack.file_name;
  test::write_file(picked, pack.bytes);

  // Here the pack comes in by path instead of by platform ids, yet it must give the same loader
  // version and the same four content files as the platform install of Harbor Builders.
  auto imported = driver->call("modpack_import", {{"path", picked.string()}}, std::chrono::seconds(180));
  ASSERT_TRUE(imported.ok) << imported.raw;
  EXPECT_EQ(imported.value["blocked"], 0);
  EXPECT_EQ(imported.value["warnings"], json::array());
  const json& inst = imported.value["instance"];
  EXPECT_EQ(inst["name"], "Harbor Builders 0.3.0");
  EXPECT_EQ(inst["mcVersion"], "1.21.11");
  EXPECT_EQ(inst["loader"], "fabric");
  EXPECT_EQ(inst["loaderVersion"], "0.14.6");
  EXPECT_TRUE(fs::exists(fs::path(inst["gameDir"].get<std::string>()) / "config/harbor-builders.txt"));
  EXPECT_EQ(content_of(inst["id"]).size(), 4u);
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace qt::content
