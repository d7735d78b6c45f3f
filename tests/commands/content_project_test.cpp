// content_project through the headless driver, against loopback platforms.
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/platform_mock.hpp"
#include "support/temp_home.hpp"

namespace qt::commands {
namespace {

// One driver process handles all the calls in turn, so a failed call must leave it able to answer
// the next one. The mock has to be up before the endpoints file is written, as its base address
// goes into it, and the file before the driver starts.
TEST(ContentProjectCommand, AnswersThePageOfEachPlatformAsJson) {
  test::PlatformMock mock;
  mock.on("/modrinth/v2/project/fabric-api", test::read_file(test::fixtures_dir() / "modrinth/project_fabric-api.json"));
  // Registered under P7dR8mSH although the call asks for fabric-api: the members are requested by
  // that id, and the Owner listed here is the author expected below.
  mock.on("/modrinth/v2/project/P7dR8mSH/members", R"([{"role":"Owner","user":{"username":"modmuss50"}}])");
  mock.on("/hangar/v1/projects/fancyglow", test::read_file(test::fixtures_dir() / "hangar/project_fancyglow.json"));
  // The page text is missing on purpose; the call must still succeed, with an empty body.
  mock.on("/hangar/v1/pages/main/fancyglow", "", 404);
  test::TempHome home;
  auto endpoints = home.root() / "endpoints.json";
  test::write_file(endpoints, nlohmann::json{{"modrinth", mock.base() + "/modrinth/v2"},
                                             {"curseforge", mock.base() + "/cf/v1"},
                                             {"hangar", mock.base() + "/hangar/v1"}}
                                  .dump());
  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});

  auto modrinth = d.call("content_project", {{"platform", "modrinth"}, {"id", "fabric-api"}, {"projectType", "mod"}});
  ASSERT_TRUE(modrinth.ok) << modrinth.raw;
  std::vector<std::string> keys;
  for (auto& [k, v] : modrinth.value.items()) keys.push_back(k);
  // The key order as sent (nlohmann's parse sorts; the raw line keeps it).
  size_t at = 0;
  for (const char* key : {"platform", "id", "slug", "title", "description", "body", "bodyFormat", "author", "iconUrl",
                          "downloads", "updated", "categories", "gallery", "links", "url", "projectType"}) {
    auto pos = modrinth.raw.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(pos, std::string::npos) << key;
    // Each search starts at the previous hit, so a key written out of order is not found. The
    // count of 16 below then rules out extra keys.
    at = pos;
  }
  EXPECT_EQ(keys.size(), 16u);
  EXPECT_EQ(modrinth.value["author"], "modmuss50");
  EXPECT_EQ(modrinth.value["links"][0], (nlohmann::json{{"name", "Quellcode"}, {"url", "https://github.com/FabricMC/fabric"}}));
  EXPECT_EQ(modrinth.value["url"], "https://modrinth.com/mod/fabric-api");

  auto hangar = d.call("content_project", {{"platform", "hangar"}, {"id", "fancyglow"}, {"projectType", "mod"}});
  ASSERT_TRUE(hangar.ok) << hangar.raw;
  // The call asked for "mod", but a Hangar project is reported as a plugin whatever type was
  // passed.
  EXPECT_EQ(hangar.value["projectType"], "plugin");
  EXPECT_EQ(hangar.value["body"], "");
  EXPECT_EQ(hangar.value["gallery"], nlohmann::json::array());

  // No key configured: the missing-key text, and CurseForge sees nothing.
  auto cf = d.call("content_project", {{"platform", "curseforge"}, {"id", "238222"}, {"projectType", "mod"}});
  ASSERT_FALSE(cf.ok);
  EXPECT_TRUE(cf.value.get<std::string>().starts_with("Kein CurseForge-API-Key konfiguriert.")) << cf.raw;
  // There is still no key configured, yet the answer is about the id: its format is checked before
  // the key.
  auto bad_id = d.call("content_project", {{"platform", "curseforge"}, {"id", "12a"}, {"projectType", "mod"}});
  EXPECT_EQ(bad_id.value, "Ungültige CurseForge-ID: 12a");

  auto missing = d.call("content_project", {{"platform", "hangar"}, {"id", "nope"}, {"projectType", "plugin"}});
  EXPECT_EQ(missing.value, "Hangar-Projekt nicht gefunden.");

  // Arguments are read before anything is sent.
  auto bad_platform = d.call("content_project", {{"platform", "Modrinth"}, {"id", "x"}, {"projectType", "mod"}});
  EXPECT_FALSE(bad_platform.ok);
  EXPECT_TRUE(bad_platform.value.get<std::string>().starts_with("invalid args `platform` for command `content_project`"))
      << bad_platform.raw;
  // projectType is matched exactly too, so the plural "mods" is refused, and the error names the
  // key as the caller wrote it.
  auto bad_type = d.call("content_project", {{"platform", "modrinth"}, {"id", "x"}, {"projectType", "mods"}});
  EXPECT_TRUE(bad_type.value.get<std::string>().starts_with("invalid args `projectType` for command `content_project`"))
      << bad_type.raw;
  // Ends the driver before the recorded requests are looked at, so that none can still arrive and
  // the loop covers the whole run, the two CurseForge calls included.
  EXPECT_EQ(d.finish(), 0);
  for (auto& s : mock.seen()) EXPECT_EQ(s.path.find("/cf/"), std::string::npos) << s.path;
}

}  // namespace
}  // namespace qt::commands
