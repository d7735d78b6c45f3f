// modpack_import called by name through the headless driver: the answer's
// form, the events of the new instance, and an argument missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/driver_process.hpp"
#include "support/mirror.hpp"
#include "support/pack_writer.hpp"
#include "support/temp_home.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

using nlohmann::json;

TEST(ModpackDriver, ImportsAPackFileByName) {
  test::TempHome home;
  test::MirrorSpec spec;
  spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  spec.asset_count = 4;
  test::LoopbackMirror mirror(spec);
  test::PackHost host;
  json endpoints = mirror.content().endpoints();
  endpoints["modrinth"] = host.base() + "/modrinth";
  endpoints["modrinthCdn"] = host.base() + "/cdn";
  test::write_file(home.root() / "endpoints.json", endpoints.dump());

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

// A pack of well under 1 MiB whose index inflates to 300 MiB of blanks is
// refused before the index is read: the driver's peak memory stays far
// below what reading it would take.
TEST(ModpackDriver, AnIndexFarBeyondAnyRealOneIsRefusedWithoutBeingRead) {
  constexpr uint64_t kMiB = 1 << 20;
  test::TempHome home;
  const auto blanks = test::deflate_repeated(' ', 300 * kMiB);
  const auto file = home.root() / "Blank.mrpack";
  test::write_file(file, test::raw_zip({{"modrinth.index.json", "", 0100644, false, std::nullopt, false, &blanks}}));
  ASSERT_LT(std::filesystem::file_size(file), kMiB);

  test::DriverProcess driver(home.env());
  auto answer = driver.call("modpack_import", {{"path", file.string()}}, std::chrono::seconds(120));
  ASSERT_FALSE(answer.ok) << answer.raw;
  EXPECT_EQ(answer.value, "Archiv-Fehler: modrinth.index.json ist zu groß (über 16 MiB).");
  // The high-water mark of the driver's resident memory, in KiB.
  std::istringstream status(test::read_file("/proc/" + std::to_string(driver.pid()) + "/status"));
  uint64_t peak_kib = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) peak_kib = std::stoull(line.substr(6));
  EXPECT_GT(peak_kib, 0u);
  EXPECT_LT(peak_kib * 1024, 128 * kMiB);
  ::testing::Test::RecordProperty("driver_peak_kib", std::to_string(peak_kib));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace qt::content
