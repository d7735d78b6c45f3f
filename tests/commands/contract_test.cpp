// What the page relies on, written down for the front-end suite to compare
// with ui/src/lib/api.ts and ui/src/lib/types.ts: the command table as
// `quarrytide-driver --commands` prints it, and the replies of the commands
// that hand the page its records, taken through the headless driver against
// the stand-ins along a person's road (sign in, create and install an
// instance, find and install content, start the game, install a modpack,
// look at skins). The file is <build>/contract.json:
//
//   {"commands": [<one line of --commands>, …],
//    "samples": {"<command>": [<reply>, …], …}}
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/dispatcher.hpp"
#include "core/files.hpp"
#include "support/auth_world.hpp"
#include "support/driver_process.hpp"
#include "support/fabric_world.hpp"
#include "support/mirror.hpp"
#include "support/platform_world.hpp"
#include "support/skins_world.hpp"
#include "support/standin.hpp"
#include "support/temp_home.hpp"

namespace qt::commands {
namespace {

using nlohmann::json;
using test::PlatformWorld;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kContractFile = fs::path(QT_BINARY_DIR) / "contract.json";

class PageContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file left by an earlier run never stands in for this one.
    fs::remove(kContractFile);
    if (!test::machine_java()) GTEST_SKIP() << "no JDK: the game stand-in cannot be built";
  }

  json commands_as_printed() {
    test::DriverProcess d(home.env(), {"--commands"});
    EXPECT_EQ(d.finish(), 0) << d.stderr_text();
    json out = json::array();
    for (const auto& line : d.lines()) out.push_back(json::parse(line));
    return out;
  }

  // Calls a command and keeps its reply as a sample; the test stops on a failure.
  json sample(const std::string& cmd, const json& args = json::object(), std::chrono::seconds limit = 120s) {
    auto a = driver->call(cmd, args, limit);
    EXPECT_TRUE(a.ok) << cmd << ": " << a.raw;
    if (!a.ok) throw std::runtime_error(cmd + " failed");
    samples[cmd].push_back(a.value);
    return a.value;
  }

  void wait_until_stopped(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : driver->events())
        if (e["event"] == "game-state" && e["payload"]["instanceId"] == id && e["payload"]["state"] == "stopped") return;
      driver->call("instance_busy");
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the game of " << id << " did not stop";
  }

  test::TempHome home;
  std::unique_ptr<test::DriverProcess> driver;
  json samples = json::object();
};

TEST_F(PageContract, WritesTheCommandTableAndTheRecordsThePageReads) {
  const json commands = commands_as_printed();
  ASSERT_EQ(commands.size(), command_table().size());
  json expected = json::array();
  for (const auto& entry : describe_commands(command_table())) expected.push_back(json::parse(core::json::dump(entry)));
  EXPECT_EQ(commands, expected);

  // The stand-ins, arranged as quarrytide-mocks arranges them.
  test::MirrorSpec spec;
  spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  spec.client_jar = test::standin_jar();
  spec.asset_count = 4;
  spec.java_runtimes = {21};
  test::LoopbackMirror mirror(spec);
  test::FabricWorld fabric({PlatformWorld::kGameVersion});
  test::AuthWorld sign_in;
  sign_in.interval = 1;
  test::SkinsWorld skins({sign_in.mc_access, sign_in.uuid, sign_in.name, sign_in.base()});
  PlatformWorld platforms;
  json endpoints = mirror.content().endpoints();
  endpoints.update(json(fabric.endpoints()));
  endpoints.update(sign_in.endpoints_json());
  endpoints.update(skins.endpoints_json());
  endpoints.update(json(platforms.endpoints()));
  const fs::path endpoints_file = home.root() / "endpoints.json";
  test::write_file(endpoints_file, endpoints.dump(2));
  test::write_file(home.root() / "skin.png", test::skin_png(64, 64, 300, 's'));
  auto env = home.env();
  env.push_back(std::string("QUARRYTIDE_CURSEFORGE_API_KEY=") + PlatformWorld::kCurseForgeKey);
  env.push_back("QUARRYTIDE_MS_CLIENT_ID=0a1b2c3d-0000-4000-8000-00000000c0de");
  driver = std::make_unique<test::DriverProcess>(env, std::vector<std::string>{"--endpoints", endpoints_file.string()});

  try {
    sample("app_info");

    // Signing in.
    const json code = sample("auth_start_login");
    const json account = sample("auth_finish_login", {{"deviceCode", code["deviceCode"]}, {"interval", code["interval"]},
                                                      {"expiresIn", code["expiresIn"]}});
    sample("accounts_list");

    // A Fabric instance of the platforms' game version, installed, with a small heap for the game stand-in.
    sample("versions_minecraft", {{"includeSnapshots", false}});
    const json loaders = sample("versions_loader", {{"loader", "fabric"}, {"mcVersion", PlatformWorld::kGameVersion}});
    ASSERT_FALSE(loaders.empty());
    json settings = {{"name", "Vertrag"}, {"mcVersion", PlatformWorld::kGameVersion}, {"loader", "fabric"},
                     {"loaderVersion", loaders[0]["id"]}};
    const std::string id = sample("instances_create", {{"input", settings}})["id"];
    settings.update({{"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""}, {"width", nullptr},
                     {"height", nullptr}});
    sample("instances_update", {{"id", id}, {"settings", settings}});
    sample("instance_install", {{"id", id}});
    sample("instances_list");

    // Finding content.
    const json query = {{"platform", "modrinth"}, {"projectType", "mod"}, {"query", "harbor"}, {"gameVersion", nullptr},
                        {"loader", nullptr},      {"category", nullptr},  {"sort", "relevance"}, {"page", 0},
                        {"pageSize", 20}};
    sample("content_search", {{"query", query}});
    sample("content_categories", {{"platform", "modrinth"}, {"projectType", "mod"}});
    // The Fabric API's page has links, Harbor Cranes' a gallery.
    for (const char* project : {PlatformWorld::kFabricApi, PlatformWorld::kChainA})
      sample("content_project", {{"platform", "modrinth"}, {"id", project}, {"projectType", "mod"}});
    sample("content_versions", {{"platform", "modrinth"},
                                {"id", PlatformWorld::kChainA},
                                {"projectType", "mod"},
                                {"filter", {{"gameVersion", PlatformWorld::kGameVersion}, {"loader", "fabric"}}}});

    // Installing it: a chain of dependencies, an older version and its update.
    auto install = [&](const std::string& platform, const std::string& project, const json& version) {
      return sample("content_install", {{"request",
                                         {{"platform", platform},
                                          {"projectId", project},
                                          {"versionId", version},
                                          {"projectType", "mod"},
                                          {"target", {{"kind", "instance"}, {"instanceId", id}, {"world", nullptr}}}}}});
    };
    install("modrinth", PlatformWorld::kChainA, nullptr);
    install("modrinth", PlatformWorld::kTwoVersions, PlatformWorld::kOlderVersion);
    const json updates = sample("content_check_updates", {{"instanceId", id}});
    ASSERT_FALSE(updates.empty());
    sample("content_apply_update", {{"instanceId", id}, {"update", updates[0]}});

    // Starting the game installs its Java and writes a launcher log.
    sample("instance_launch", {{"id", id}, {"join", nullptr}});
    wait_until_stopped(id);
    sample("java_installed");
    sample("logs_list", {{"id", id}});

    // A file the platform withholds waits to be fetched by hand.
    install("curseforge", std::to_string(PlatformWorld::kWithheldMod), nullptr);
    sample("blocked_list");
    sample("content_list", {{"instanceId", id}});

    // A modpack found on the platform.
    json pack_query = query;
    pack_query["projectType"] = "modpack";
    pack_query["query"] = "harbor builders";
    const json packs = sample("content_search", {{"query", pack_query}});
    ASSERT_FALSE(packs["hits"].empty());
    const json pack = packs["hits"][0];
    const json pack_versions = sample("content_versions", {{"platform", pack["platform"]},
                                                           {"id", pack["id"]},
                                                           {"projectType", "modpack"},
                                                           {"filter", {{"gameVersion", nullptr}, {"loader", nullptr}}}});
    ASSERT_FALSE(pack_versions.empty());
    sample("modpack_install",
           {{"source", {{"platform", pack["platform"]}, {"projectId", pack["id"]}, {"versionId", pack_versions[0]["id"]}}}},
           180s);

    // Skins: the library and the account's profile with its skin and capes.
    sample("skins_add_file", {{"path", (home.root() / "skin.png").string()}, {"name", nullptr}, {"variant", "classic"}});
    sample("skins_list");
    sample("skins_profile", {{"uuid", account["uuid"]}});

    // The account's secrets leave the keyring again.
    sample("accounts_remove", {{"uuid", account["uuid"]}});
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(driver->finish(), 0);

  json contract = {{"commands", commands}, {"samples", samples}};
  auto written = core::files::write_atomic(kContractFile, contract.dump(2) + "\n");
  ASSERT_TRUE(written) << written.error().display();
}

}  // namespace
}  // namespace qt::commands
