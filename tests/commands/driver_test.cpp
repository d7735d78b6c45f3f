// Start-up and the dispatcher, through the headless driver on fresh folders.
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::commands {
namespace {

TEST(Driver, FirstStartAndAppInfo) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  auto info = d.call("app_info");
  ASSERT_TRUE(info.ok) << info.raw;
  auto cfg = (home.config_dir() / "config.json").string();
  EXPECT_EQ(info.raw, R"({"id":1,"ok":{"version":")" + std::string(build::kVersion) + R"(","configPath":")" + cfg +
                          R"(","msClientIdConfigured":true,"curseforgeConfigured":false,"apiUrl":null}})");
  EXPECT_EQ(d.finish(), 0);
  EXPECT_EQ(test::read_file(home.config_dir() / "config.json").size(), 65u);
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "quarrytide.db"));
  // Logs go to stderr and the log file, never to the protocol stream.
  for (const auto& l : d.lines()) EXPECT_EQ(l.rfind("{", 0), 0u) << l;
}

TEST(Driver, EnvironmentOverridesReachAppInfo) {
  test::TempHome home;
  auto env = home.env();
  env.push_back("QUARRYTIDE_CURSEFORGE_API_KEY=  secret-key  ");
  env.push_back("QUARRYTIDE_API_URL=https://service.example/");
  test::DriverProcess d(env);
  auto info = d.call("app_info");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["curseforgeConfigured"], true);
  EXPECT_EQ(info.value["apiUrl"], "https://service.example");
  d.finish();
  EXPECT_EQ(d.stderr_text().find("secret-key"), std::string::npos);
}

TEST(Driver, InvalidConfigStopsStartWithoutDatabase) {
  for (const char* doc : {"", "\xEF\xBB\xBF{}", R"({"apiUrl":"a","apiUrl":"a"})", R"({} x)", R"({"msClientId":1})"}) {
    test::TempHome home;
    test::write_file(home.config_dir() / "config.json", doc);
    test::DriverProcess d(home.env());
    EXPECT_EQ(d.finish(), 101) << doc;
    ASSERT_EQ(d.lines().size(), 1u);
    auto line = nlohmann::json::parse(d.lines()[0]);
    EXPECT_NE(line["fatal"].get<std::string>().find(" ist kein gültiges JSON: "), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "quarrytide.db"));
    EXPECT_EQ(test::read_file(home.config_dir() / "config.json"), doc);
  }
}

TEST(Driver, UnknownCommandsAndArgumentErrors) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  for (const char* name : {"App_info", "app_info ", "nope"}) {
    auto a = d.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + name + " not found");
  }
  // Extra keys are ignored.
  EXPECT_TRUE(d.call("app_info", {{"extra", 1}}).ok);
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::commands
