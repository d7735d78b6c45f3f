// instance_install through the driver against a loopback mirror of the
// game vendor's hosts, built from a real version document.
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::instances {
namespace {

using nlohmann::json;

// Sets up the loopback mirror first, then hands its addresses to the driver through an endpoints
// file, so the whole installation runs against local data. The file must be written before the
// driver starts, because its path goes in on the command line.
TEST(InstanceInstall, VanillaFromTheMirror) {
  test::TempHome home;
  test::MirrorSpec spec;
  spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  spec.asset_count = 12;
  test::LoopbackMirror mirror(spec);
  auto endpoints = home.root() / "endpoints.json";
  mirror.write_endpoints_file(endpoints);

  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});
  auto created = d.call("instances_create", {{"input", {{"name", "Vanilla"}, {"mcVersion", "1.21.11"}, {"loader", "vanilla"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  std::string id = created.value["id"];

  auto installed = d.call("instance_install", {{"id", id}}, std::chrono::seconds(120));
  ASSERT_TRUE(installed.ok) << installed.raw << d.stderr_text();
  EXPECT_EQ(installed.value["versionId"], "1.21.11");
  EXPECT_EQ(installed.value["id"], id);
  EXPECT_TRUE(std::filesystem::is_regular_file(home.data_dir() / "meta" / "versions" / "1.21.11" / "1.21.11.jar"));
  // The list is asked separately from the install answer, so this shows that the installed version
  // was kept with the instance.
  EXPECT_EQ(d.call("instances_list").value[0]["versionId"], "1.21.11");
  EXPECT_EQ(d.call("instance_busy").value, json::array());

  size_t progress = 0;
  for (const auto& e : d.events()) {
    ASSERT_EQ(e["event"], "install-progress") << e;  // neither "game-state" nor "instances-changed"
    EXPECT_EQ(e["payload"]["instanceId"], id);
    ++progress;
  }
  // The loop above also passes when there are no events, so this count is what proves that
  // progress was reported.
  EXPECT_GT(progress, 0u);
  EXPECT_EQ(d.events().back()["payload"]["stage"], "Fertig");

  // A second installation answers the same instance again.
  auto again = d.call("instance_install", {{"id", id}});
  ASSERT_TRUE(again.ok) << again.raw;
  EXPECT_EQ(again.value["versionId"], "1.21.11");
  EXPECT_EQ(d.finish(), 0);
}

// The mirror runs on a default spec and the instance asks for a version that does not exist.
// Creation accepts the name unchecked, so the error only appears on installing.
TEST(InstanceInstall, UnknownVersionFailsAndClearsTheMark) {
  test::TempHome home;
  test::LoopbackMirror mirror(test::MirrorSpec{});
  auto endpoints = home.root() / "endpoints.json";
  mirror.write_endpoints_file(endpoints);
  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});
  auto created = d.call("instances_create", {{"input", {{"name", "X"}, {"mcVersion", "0.0-none"}, {"loader", "vanilla"}}}});
  auto failed = d.call("instance_install", {{"id", created.value["id"]}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Minecraft-Version 0.0-none nicht gefunden.");
  EXPECT_EQ(d.call("instance_busy").value, json::array());
  // A failed installation must leave the instance listed but without a version, so that it does
  // not pass for installed.
  EXPECT_TRUE(d.call("instances_list").value[0]["versionId"].is_null());
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::instances
