// modpack_import called by name through the headless driver: the answer's
// form, the events of the new instance, an argument missing, and a run
// killed while the pack's game installs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "support/driver_process.hpp"
#include "support/mirror.hpp"
#include "support/pack_writer.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

using nlohmann::json;

// The game's hosts as a loopback mirror of 1.21.11, the pack's files on a
// pack host, both in the home's endpoints file.
class ModpackDriver : public testing::Test {
 protected:
  static test::MirrorSpec mirror_spec() {
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.asset_count = 4;
    return spec;
  }
  void SetUp() override {
    json endpoints = mirror.content().endpoints();
    endpoints["modrinth"] = host.base() + "/modrinth";
    endpoints["modrinthCdn"] = host.base() + "/cdn";
    test::write_file(home.root() / "endpoints.json", endpoints.dump());
  }

  test::TempHome home;
  test::LoopbackMirror mirror{mirror_spec()};
  test::PackHost host;
};

TEST_F(ModpackDriver, ImportsAPackFileByName) {
  const std::string jar = "a mod";
  test::MrpackSpec pack;
  pack.name = "Driver Pack";
  pack.files = {test::mrpack_file("mods/m.jar", jar, {host.add_file("/files/m.jar", jar)})};
  pack.entries = {{"overrides/options.txt", "lang:de_de"}};
  const auto file = home.root() / "Driver Pack.mrpack";
  test::write_file(file, test::make_mrpack(pack));

  test::DriverProcess driver(home.env(), {"--endpoints", (home.root() / "endpoints.json").string()});
  auto missing = driver.call("modpack_import", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.value.get<std::string>(), testing::HasSubstr("command modpack_import missing required key path"));

  auto answer = driver.call("modpack_import", {{"path", file.string()}}, std::chrono::seconds(120));
  ASSERT_TRUE(answer.ok) << answer.raw;
  // Exactly these three keys, in this order, as the page reads them.
  EXPECT_EQ(answer.value.size(), 3u);
  const auto at = [&](const char* key) { return answer.raw.find(std::string("\"") + key + "\":"); };
  EXPECT_LT(at("instance"), at("blocked"));
  EXPECT_LT(at("blocked"), at("warnings"));
  EXPECT_NE(at("warnings"), std::string::npos);
  EXPECT_EQ(answer.value["blocked"], 0);
  EXPECT_EQ(answer.value["warnings"], json::array());
  const auto& inst = answer.value["instance"];
  EXPECT_EQ(inst["name"], "Driver Pack 1.0.0");
  EXPECT_EQ(inst["versionId"], "1.21.11");
  const std::filesystem::path game = inst["gameDir"].get<std::string>();
  EXPECT_EQ(test::read_file(game / "mods/m.jar"), jar);
  EXPECT_EQ(test::read_file(game / "options.txt"), "lang:de_de");
  EXPECT_TRUE(std::filesystem::exists(file));  // the picked file stays

  std::vector<std::string> states;
  for (const auto& e : driver.events())
    if (e["event"] == "game-state" && e["payload"]["instanceId"] == inst["id"]) states.push_back(e["payload"]["state"]);
  EXPECT_EQ(states, (std::vector<std::string>{"installing", "stopped"}));
  EXPECT_EQ(driver.finish(), 0);
}

// A run killed while the game of an imported pack installs: the pack's own
// files are in place, so the next start keeps the instance as it keeps any
// instance whose installation failed, and the game's files follow on a start.
TEST_F(ModpackDriver, KilledWhileTheGameInstallsKeepsTheInstance) {
  const auto client = mirror.content().files_of(test::MirrorFile::Kind::ClientJar).at(0)->url_path;
  mirror.set_fault(client, test::Fault{.delay_ms_per_chunk = 5000, .times = 1});  // the game install stalls here

  test::MrpackSpec pack;
  pack.name = "Crash Pack";
  pack.files = {test::mrpack_file("mods/m.jar", "a mod", {host.add_file("/files/m.jar", "a mod")})};
  pack.entries = {{"overrides/options.txt", "lang:de_de"}};
  const auto file = home.root() / "Crash Pack.mrpack";
  test::write_file(file, test::make_mrpack(pack));
  const std::vector<std::string> args{"--endpoints", (home.root() / "endpoints.json").string()};
  {
    test::DriverProcess d(home.env(), args);
    d.send("modpack_import", {{"path", file.string()}});
    auto asked_for_client = [&] {
      auto seen = mirror.requests();
      return std::find(seen.begin(), seen.end(), client) != seen.end();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!asked_for_client() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(asked_for_client());
  }  // killed (SIGKILL) while the client jar comes in

  test::DriverProcess again(home.env(), args);
  auto list = again.call("instances_list");
  ASSERT_TRUE(list.ok) << list.raw;
  ASSERT_EQ(list.value.size(), 1u) << list.raw;
  const auto& inst = list.value[0];
  EXPECT_EQ(inst["name"], "Crash Pack 1.0.0");
  const std::filesystem::path game = inst["gameDir"].get<std::string>();
  EXPECT_EQ(test::read_file(game / "mods/m.jar"), "a mod");
  EXPECT_EQ(test::read_file(game / "options.txt"), "lang:de_de");
  auto content = again.call("content_list", {{"instanceId", inst["id"]}});
  ASSERT_TRUE(content.ok) << content.raw;
  EXPECT_EQ(content.value.size(), 1u) << content.raw;
  auto installed = again.call("instance_install", {{"id", inst["id"]}}, std::chrono::seconds(120));
  EXPECT_TRUE(installed.ok) << installed.raw;
  EXPECT_EQ(again.finish(), 0);
}

// A pack of well under 1 MiB whose index inflates to 300 MiB of blanks is
// refused before the index is read: the driver's peak memory stays far
// below what reading it would take.
TEST_F(ModpackDriver, AnIndexFarBeyondAnyRealOneIsRefusedWithoutBeingRead) {
  constexpr uint64_t kMiB = 1 << 20;
  const auto blanks = test::deflate_repeated(' ', 300 * kMiB);
  const auto file = home.root() / "Blank.mrpack";
  test::write_file(file, test::raw_zip({{"modrinth.index.json", "", 0100644, false, std::nullopt, false, &blanks}}));
  ASSERT_LT(std::filesystem::file_size(file), kMiB);

  test::DriverProcess driver(home.env());
  auto answer = driver.call("modpack_import", {{"path", file.string()}}, std::chrono::seconds(120));
  ASSERT_FALSE(answer.ok) << answer.raw;
  EXPECT_EQ(answer.value, "Archiv-Fehler: modrinth.index.json ist zu groß (über 16 MiB).");
  const uint64_t peak_kib = test::peak_memory_kib(driver.pid());
  EXPECT_GT(peak_kib, 0u);
  if (test::kMemoryMeasurable) {
    EXPECT_LT(peak_kib * 1024, 128 * kMiB);
  }
  ::testing::Test::RecordProperty("driver_peak_kib", std::to_string(peak_kib));
  EXPECT_EQ(driver.finish(), 0);
}

// An index just under the size an index may have, made of nothing but tiny
// values (each would take many times its two bytes once read), is refused
// while it is read, before it takes more than a bounded share of memory.
TEST_F(ModpackDriver, AnIndexOfMillionsOfTinyValuesIsRefusedWithinBoundedMemory) {
  constexpr uint64_t kMiB = 1 << 20;
  std::string index = "[";
  while (index.size() < 16 * kMiB - 16) index += "0,";
  index += "0]";
  const auto file = home.root() / "Tiny.mrpack";
  test::write_file(file, test::raw_zip({{"modrinth.index.json", index, 0100644, false, std::nullopt, true}}));
  ASSERT_LT(std::filesystem::file_size(file), kMiB);

  test::DriverProcess driver(home.env());
  auto answer = driver.call("modpack_import", {{"path", file.string()}}, std::chrono::seconds(120));
  ASSERT_FALSE(answer.ok) << answer.raw;
  EXPECT_TRUE(answer.value.get<std::string>().starts_with(
      "Ungültiges JSON: document too large: over 160 MiB when read at line 1 column "))
      << answer.raw;
  const uint64_t peak_kib = test::peak_memory_kib(driver.pid());
  EXPECT_GT(peak_kib, 0u);
  if (test::kMemoryMeasurable) {
    EXPECT_LT(peak_kib * 1024, 192 * kMiB);
  }
  ::testing::Test::RecordProperty("driver_peak_kib", std::to_string(peak_kib));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace qt::content
