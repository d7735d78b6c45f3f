// content_install and content_apply_update called by name through the
// headless driver, against the loopback platform stand-in.
#include <gtest/gtest.h>

#include "content/content_stand_in.hpp"
#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::content {
namespace {

using nlohmann::json;

// Runs one driver session from start to finish: an instance is created, a mod is installed with
// its dependency, the mod is updated, the folder is listed, and three malformed calls follow. The
// id returned by the first call feeds the later ones, and the update only makes sense once the
// install has put its file in place, so the order of the steps matters.
TEST(ContentInstallDriver, InstallsAndAppliesAnUpdateByName) {
  test::TempHome home;
  test::ContentStandIn host;
  host.project("A", "Alpha");
  // Version a1 requires B, so a request for A alone has to bring in two files. B gets no project
  // record, which is why the result below shows its id as its title.
  host.version("A", "a1", "1.0", "one", json::array({test::required_dep("B")}));
  host.version("B", "b1", "1.0", "bee");
  const auto endpoints = home.root() / "endpoints.json";
  // The file has to exist before the driver starts, because its path is handed over on the command
  // line.
  test::write_file(endpoints, json{{"modrinth", host.modrinth()}, {"curseforge", host.curseforge()}}.dump());
  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});

  auto created = d.call("instances_create",
                        {{"input", {{"name", "Fabric"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}, {"loaderVersion", "0.16.0"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  const std::string id = created.value["id"];

  // The request leaves out versionId, carries an unknown key "extra" and sends world as null; none
  // of these may make it fail.
  auto first = d.call("content_install", {{"request",
                                           {{"platform", "modrinth"},
                                            {"projectId", "A"},
                                            {"projectType", "mod"},
                                            {"extra", 1},
                                            {"target", {{"kind", "instance"}, {"instanceId", id}, {"world", nullptr}}}}}});
  ASSERT_TRUE(first.ok) << first.raw;
  // Compared as raw text from "ok": onward, because comparing parsed objects would not notice a
  // change in key order.
  EXPECT_EQ(first.raw.substr(first.raw.find("\"ok\":")),
            R"("ok":{"installed":[{"title":"Alpha","versionName":"1.0","fileName":"A-1.0.jar","dependency":false},)"
            R"({"title":"B","versionName":"1.0","fileName":"B-1.0.jar","dependency":true}],"blocked":0,"external":[],"warnings":[]}})");

  // Added only now, so that the install above could find nothing newer than 1.0. It lists no
  // dependencies, so the update reports one file.
  host.version("A", "a2", "2.0", "two");
  // The title and newVersionName sent here must not reach the result, which shows Alpha and 2.0
  // from the platform's records instead.
  auto update = d.call("content_apply_update", {{"instanceId", id},
                                                {"update",
                                                 {{"path", "mods/A-1.0.jar"},
                                                  {"title", "ignored"},
                                                  {"platform", "modrinth"},
                                                  {"projectId", "A"},
                                                  {"projectType", "mod"},
                                                  {"newVersionId", "a2"},
                                                  {"newVersionName", "ignored"}}}});
  ASSERT_TRUE(update.ok) << update.raw;
  EXPECT_EQ(update.value["installed"], json::parse(R"([{"title":"Alpha","versionName":"2.0","fileName":"A-2.0.jar","dependency":false}])"));
  auto listed = d.call("content_list", {{"instanceId", id}});
  ASSERT_TRUE(listed.ok) << listed.raw;
  std::vector<std::string> paths;
  for (const auto& e : listed.value) paths.push_back(e["path"]);
  // A-1.0.jar has given way to A-2.0.jar, while B stays although a2 no longer requires it.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/A-2.0.jar", "mods/B-1.0.jar"}));

  auto missing = d.call("content_install", json::object());
  EXPECT_NE(missing.value.get<std::string>().find("command content_install missing required key request"), std::string::npos)
      << missing.raw;
  auto bad_kind = d.call("content_install", {{"request",
                                              {{"platform", "modrinth"},
                                               {"projectId", "A"},
                                               {"projectType", "mod"},
                                               {"target", {{"kind", "server"}}}}}});
  // Position 0 means the message must start with this text; anything may follow it.
  EXPECT_EQ(bad_kind.value.get<std::string>().find("invalid args `request` for command `content_install`: unknown variant `server`, expected `instance` or `folder`"), 0u)
      << bad_kind.raw;
  // Several fields are absent and title is the one reported. It is required even though its value
  // is not used.
  auto no_key = d.call("content_apply_update", {{"instanceId", id}, {"update", {{"path", "mods/x.jar"}}}});
  EXPECT_NE(no_key.value.get<std::string>().find("missing field `title`"), std::string::npos) << no_key.raw;
  // Refused calls must not end the session or change its exit code.
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::content
