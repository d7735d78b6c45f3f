// share_build and share_import called by name through the headless driver:
// the package's form as the page receives it, the import from the very
// arguments the page sends back, and arguments missing or unreadable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::content {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// One instance is built into a package and imported again under another name, all through a single
// driver process. The import gets the manifest and files from the build's answer unchanged, so a
// mismatch between what one writes and the other reads fails here.
TEST(ShareDriver, BuildsAPackageAndImportsItByName) {
  test::TempHome home;
  test::MirrorSpec spec;
  spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  spec.asset_count = 4;
  test::LoopbackMirror mirror(spec);
  // Modrinth is not reachable: the package is built from the rows there are.
  json endpoints = mirror.content().endpoints();
  endpoints["modrinth"] = "http://127.0.0.1:9/modrinth";
  // The driver is a process of its own and can't share the test's objects, so the endpoints reach
  // it as a file named on its command line.
  test::write_file(home.root() / "endpoints.json", endpoints.dump());
  test::DriverProcess d(home.env(), {"--endpoints", (home.root() / "endpoints.json").string()});

  auto created = d.call("instances_create", {{"input", {{"name", "Source"}, {"mcVersion", "1.21.11"}, {"loader", "vanilla"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  const std::filesystem::path game = created.value["gameDir"].get<std::string>();
  // The two files stand for the two outcomes: the configuration travels in the package, while the
  // jar has no platform entry to fetch it by and is only named under "skipped".
  test::write_file(game / "config/sub/a.toml", "a = 1");
  test::write_file(game / "mods/own.jar", "by hand");

  auto built = d.call("share_build", {{"id", created.value["id"]}, {"includeConfigs", true}});
  ASSERT_TRUE(built.ok) << built.raw;
  // The raw answer is compared because the parsed value would hide the key order: nlohmann::json
  // keeps object keys sorted. The cut before "files" leaves the text of the archive out of the
  // comparison.
  const std::string ok = built.raw.substr(built.raw.find("\"ok\":"));
  EXPECT_EQ(ok.substr(0, ok.find("\"files\":")),
            R"("ok":{"manifest":{"format":1,"mcVersion":"1.21.11","loader":"vanilla","loaderVersion":null,"content":[],"skipped":["own.jar"]},)");
  ASSERT_TRUE(built.value["files"].is_string());
  EXPECT_GT(built.value["filesSize"].get<uint64_t>(), 0u);

  auto imported = d.call("share_import", {{"name", "Copy"}, {"manifest", built.value["manifest"]}, {"files", built.value["files"]}},
                         std::chrono::seconds(120));
  ASSERT_TRUE(imported.ok) << imported.raw;
  EXPECT_EQ(imported.value["blocked"], 0);
  EXPECT_EQ(imported.value["warnings"], json::array());
  EXPECT_EQ(imported.value["instance"]["name"], "Copy");
  EXPECT_EQ(imported.value["instance"]["versionId"], "1.21.11");
  const std::filesystem::path copy = imported.value["instance"]["gameDir"].get<std::string>();
  EXPECT_EQ(test::read_file(copy / "config/sub/a.toml"), "a = 1");
  // Being listed as skipped only informs the receiver; the jar's bytes are not part of the
  // package.
  EXPECT_FALSE(std::filesystem::exists(copy / "mods/own.jar"));

  // files absent: no configuration at all.
  auto bare = d.call("share_import", {{"name", "Bare"}, {"manifest", built.value["manifest"]}}, std::chrono::seconds(120));
  ASSERT_TRUE(bare.ok) << bare.raw;

  // Arguments are checked before the command runs. The id "x" matches no instance in the first
  // three cases, but only the third, with all arguments present and readable, gets as far as
  // saying so. The loader name is compared with its case, so "Vanilla" is unknown.
  const std::pair<std::pair<std::string, json>, std::string> refusals[] = {
      {{"share_build", {{"id", "x"}}}, "command share_build missing required key includeConfigs"},
      {{"share_build", {{"id", "x"}, {"includeConfigs", "yes"}}}, "invalid args `includeConfigs` for command `share_build`: "},
      {{"share_build", {{"id", "x"}, {"includeConfigs", false}}}, "Instanz nicht gefunden."},
      {{"share_import", {{"name", "n"}}}, "command share_import missing required key manifest"},
      {{"share_import", {{"name", "n"}, {"manifest", {{"format", 1}, {"mcVersion", "1.21.11"}, {"loader", "Vanilla"}, {"content", json::array()}}}}},
       "invalid args `manifest` for command `share_import`: unknown variant `Vanilla`"},
      {{"share_import", {{"name", "n"}, {"manifest", built.value["manifest"]}, {"files", 5}}}, "invalid args `files` for command `share_import`: "},
  };
  for (const auto& [call, text] : refusals) {
    auto r = d.call(call.first, call.second);
    EXPECT_FALSE(r.ok) << r.raw;
    // A refused call carries its message as a plain string. Some expected texts stop after the
    // colon, so the reader's detail behind it is left open.
    EXPECT_THAT(r.value.get<std::string>(), HasSubstr(text));
  }
  // Refused calls don't end the driver: it answers all of them and still exits with 0.
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::content
