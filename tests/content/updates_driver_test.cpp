// content_check_updates called by name through the headless driver.
#include <gtest/gtest.h>

#include "content/update_stand_in.hpp"
#include "core/hash.hpp"
#include "support/driver_process.hpp"

namespace qt::content {
namespace {

using nlohmann::json;

TEST(ContentCheckUpdatesDriver, IdentifiesAndAnswersTheCompactArray) {
  test::UpdateStandIn host;
  auto version = json::parse(test::read_file(test::fixtures_dir() / "modrinth/project_nucledoom_versions.json"));
  const std::string local = core::sha1_hex("local mod");
  json current = version[1];
  // Ties the older record to the bytes "local mod", so the file written below is identified as
  // this version; version[0] keeps its own hash and counts as newer.
  current["files"][0]["hashes"]["sha1"] = local;
  host.on("/mr/version_files", 200, json{{local, current}}.dump());
  host.on("/mr/projects", 200,
          R"([{"id":"GpxZbmCB","slug":"nucledoom","title":"NucleDoom","icon_url":"https://cdn.example/n.png","project_type":"mod"}])");
  host.on("/mr/version_files/update", 200, json{{local, version[0]}}.dump());

  const auto endpoints = host.home.root() / "endpoints.json";
  test::write_file(endpoints, json{{"modrinth", host.base() + "/mr"}, {"curseforge", host.base() + "/cf"},
                                   {"hangar", host.base() + "/hg"}}.dump());
  test::DriverProcess d(host.home.env(), {"--endpoints", endpoints.string()});
  auto created = d.call("instances_create", {{"input", {{"name", "Doom"}, {"mcVersion", "1.21.4"}, {"loader", "fabric"}, {"loaderVersion", "0.16.10"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  const std::string id = created.value["id"];
  test::write_file(host.home.data_dir() / "instances" / id / "minecraft" / "mods" / "doom.jar", "local mod");

  auto updates = d.call("content_check_updates", {{"instanceId", id}});
  ASSERT_TRUE(updates.ok) << updates.raw;
  // Searched for in the raw answer, because a parsed value would not show the order of the keys.
  EXPECT_NE(updates.raw.find(R"("ok":[{"path":"mods/doom.jar","title":"NucleDoom","platform":"modrinth",)"
                             R"("projectId":"GpxZbmCB","projectType":"mod","currentVersion":"1.0.0",)"
                             R"("newVersionId":"kaPx3ZLL","newVersionName":"1.1.0"}]})"),
            std::string::npos)
      << updates.raw;

  // The file is recorded: the content list now shows its project.
  auto list = d.call("content_list", {{"instanceId", id}});
  ASSERT_TRUE(list.ok) << list.raw;
  EXPECT_EQ(list.value[0]["title"], "NucleDoom");
  EXPECT_EQ(list.value[0]["versionName"], "1.0.0");

  auto missing = d.call("content_check_updates", {{"instanceId", "nope"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Instanz nicht gefunden.");
  auto bad = d.call("content_check_updates", {{"instanceId", 5}});
  ASSERT_FALSE(bad.ok);
  // A result of 0 from rfind with start 0 means that the text begins with this prefix.
  EXPECT_EQ(bad.value.get<std::string>().rfind("invalid args `instanceId` for command `content_check_updates`", 0), 0u);
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::content
