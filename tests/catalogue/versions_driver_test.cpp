// content_versions and content_changelog called by name through the headless driver.
#include <gtest/gtest.h>

#include "catalogue/platform_stand_in.hpp"
#include "support/driver_process.hpp"

namespace qt::catalogue {
namespace {

using nlohmann::json;

// Runs the driver as a process of its own and calls commands by name with JSON arguments, so the
// test covers how arguments are read and results are written as well as the lookups. The addresses
// reach it through a file and the key through the environment, and both must be ready before it
// starts.
TEST(ContentVersionsDriver, ListsAndChangelogsByName) {
  test::PlatformStandIn world;
  world.on("/mr/project/NNAgCjsB/version", test::read_file(test::fixtures_dir() / "modrinth/project_entityculling_versions_loader-forge.json"));
  world.on("/cf/mods/42/files/7/changelog", R"({"data":"<p>neu</p>"})");
  const auto endpoints = world.home.root() / "endpoints.json";
  test::write_file(endpoints, json{{"modrinth", world.base() + "/mr"}, {"curseforge", world.base() + "/cf"}, {"hangar", world.base() + "/hg"}}.dump());
  auto env = world.home.env();
  env.push_back(std::string("QUARRYTIDE_CURSEFORGE_API_KEY=") + test::kStandInKey);
  test::DriverProcess d(env, {"--endpoints", endpoints.string()});

  auto list = d.call("content_versions", {{"platform", "modrinth"}, {"id", "NNAgCjsB"}, {"projectType", "mod"},
                                          {"filter", {{"gameVersion", nullptr}, {"loader", "forge"}}}});
  ASSERT_TRUE(list.ok) << list.raw;
  ASSERT_EQ(list.value.size(), 1u);
  // The raw text is searched because parsed JSON would not show the order of the fields. The match
  // has to begin right after the opening bracket, which makes it the start of the first version.
  EXPECT_EQ(list.raw.find(R"({"platform":"modrinth","id":"knltv3Vh","projectId":"NNAgCjsB",)"), list.raw.find("[") + 1) << list.raw;
  EXPECT_EQ(list.value[0]["changelogFormat"], "markdown");
  EXPECT_EQ(world.requests().back(), "/mr/project/NNAgCjsB/version?loaders=%5B%22forge%22%5D");

  // The filter may also come as an array, read by position as game version and loader, with null
  // for one not set.
  auto array_form = d.call("content_versions", {{"platform", "modrinth"}, {"id", "NNAgCjsB"}, {"projectType", "shader"},
                                                {"filter", json::array({"1.12.2", nullptr})}});
  ASSERT_TRUE(array_form.ok) << array_form.raw;
  EXPECT_EQ(world.requests().back(), "/mr/project/NNAgCjsB/version?game_versions=%5B%221.12.2%22%5D");

  // No answer is registered for this project, so the lookup ends in a 404 and the command returns
  // the error text as a plain string.
  auto empty = d.call("content_versions", {{"platform", "hangar"}, {"id", "Nothing"}, {"projectType", "plugin"}, {"filter", json::object()}});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.value, "Hangar-Versionen nicht gefunden.");

  // The id "+042" is read as a number and asked for as 42, the path registered above.
  auto changelog = d.call("content_changelog", {{"platform", "curseforge"}, {"projectId", "+042"}, {"versionId", "7"}});
  ASSERT_TRUE(changelog.ok) << changelog.raw;
  EXPECT_EQ(changelog.value, "<p>neu</p>");

  // Unreadable arguments are refused before anything is sent.
  const size_t sent = world.requests().size();
  // The key is the argument the refusal must name. Names are matched with their case, a filter
  // array needs both positions, and a missing argument is reported like an unreadable one.
  struct Bad {
    std::string cmd;
    json args;
    std::string key;
  } bad[] = {
      {"content_versions", {{"platform", "Modrinth"}, {"id", "x"}, {"projectType", "mod"}, {"filter", json::object()}}, "platform"},
      {"content_versions", {{"platform", "modrinth"}, {"id", "x"}, {"projectType", "mod"}, {"filter", {{"loader", "Fabric"}}}}, "filter"},
      {"content_versions", {{"platform", "modrinth"}, {"id", "x"}, {"projectType", "mod"}, {"filter", json::array({"1.20.1"})}}, "filter"},
      {"content_versions", {{"platform", "modrinth"}, {"id", "x"}, {"projectType", "mods"}, {"filter", json::object()}}, "projectType"},
      {"content_versions", {{"platform", "modrinth"}, {"id", "x"}, {"projectType", "mod"}}, "filter"},
      {"content_changelog", {{"platform", "CurseForge"}, {"projectId", "1"}, {"versionId", "2"}}, "platform"},
      {"content_changelog", {{"platform", "curseforge"}, {"projectId", "1"}}, "versionId"},
  };
  for (const auto& b : bad) {
    auto a = d.call(b.cmd, b.args);
    ASSERT_FALSE(a.ok) << b.args;
    EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `" + b.key + "` for command `" + b.cmd + "`", 0), 0u) << a.raw;
  }
  // The count is the same as before the loop, so not one of the bad calls reached a platform.
  EXPECT_EQ(world.requests().size(), sent);
  EXPECT_EQ(d.finish(), 0);
  // The log is read after the process has ended, and the key must not show up in it.
  EXPECT_EQ(d.stderr_text().find(test::kStandInKey), std::string::npos);
}

}  // namespace
}  // namespace qt::catalogue
