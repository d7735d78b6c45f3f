// The five commands of installed content by name through the headless driver,
// with their camelCase arguments.
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::catalogue {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The driver numbers its answers from 1 in call order, and the raw comparisons below contain that
// number. Inserting or removing a call shifts the ids expected after it.
TEST(InstalledThroughDriver, FiveCommandsByName) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  auto created = d.call("instances_create", {{"input", {{"name", "Inhalte"}, {"mcVersion", "1.21.1"}, {"loader", "vanilla"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  std::string id = created.value["id"];
  fs::path g = home.data_dir() / "instances" / id / "minecraft";
  // One byte in each file, which gives the "size":1 in the listing.
  test::write_file(g / "mods" / "x.jar", "x");
  test::write_file(g / "saves" / "Welt" / "level.dat", "l");
  test::write_file(g / "saves" / "Welt" / "datapacks" / "p.zip", "p");
  test::write_file(home.root() / "pick" / "local.zip", "local");

  auto list = d.call("content_list", {{"instanceId", id}});
  ASSERT_TRUE(list.ok) << list.raw;
  // Later lines index into the list, so a wrong count has to stop the test here.
  ASSERT_EQ(list.value.size(), 2u);
  // The answer line as sent keeps the keys in their order.
  EXPECT_NE(list.raw.find(
                R"({"path":"saves/Welt/datapacks/p.zip","fileName":"p.zip","projectType":"datapack","enabled":true,"isDir":false,)"
            R"("size":1,"world":"Welt","platform":null,"projectId":null,"versionId":null,"title":null,"versionName":null,"iconUrl":null})"),
            std::string::npos)
      << list.raw;
  // Neither entry has a title, so the file names decide the order: "p.zip" comes before "x.jar".
  EXPECT_EQ(list.value[1]["path"], "mods/x.jar");

  // The answer is the new path, and later calls have to use it: the removal below names
  // mods/x.jar.disabled.
  auto off = d.call("content_set_enabled", {{"instanceId", id}, {"path", "mods/x.jar"}, {"enabled", false}});
  EXPECT_EQ(off.raw, R"({"id":3,"ok":"mods/x.jar.disabled"})");
  EXPECT_TRUE(fs::exists(g / "mods" / "x.jar.disabled"));

  auto added = d.call("content_add_local", {{"instanceId", id},
                                            {"projectType", "resourcepack"},
                                            {"files", {(home.root() / "pick" / "local.zip").string()}}});
  EXPECT_EQ(added.raw, R"({"id":4,"ok":1})");
  EXPECT_EQ(test::read_file(g / "resourcepacks" / "local.zip"), "local");
  // Type names are lower case on the wire, so "Mod" is refused while the arguments are read. The
  // failed call still uses up id 5, which is why the next answer has 6.
  auto wrong_type = d.call("content_add_local", {{"instanceId", id}, {"projectType", "Mod"}, {"files", json::array()}});
  EXPECT_FALSE(wrong_type.ok);
  EXPECT_TRUE(wrong_type.value.get<std::string>().starts_with("invalid args `projectType` for command `content_add_local`"))
      << wrong_type.raw;

  auto removed = d.call("content_remove", {{"instanceId", id}, {"path", "mods/x.jar.disabled"}});
  EXPECT_EQ(removed.raw, R"({"id":6,"ok":null})");
  EXPECT_FALSE(fs::exists(g / "mods" / "x.jar.disabled"));
  // A whole content folder is no single entry; the world inside must survive the refused call.
  auto whole = d.call("content_remove", {{"instanceId", id}, {"path", "saves"}});
  EXPECT_EQ(whole.raw, R"({"id":7,"err":"Dieser Pfad gehört nicht zu den Inhalten."})");
  EXPECT_TRUE(fs::exists(g / "saves" / "Welt" / "level.dat"));

  auto worlds = d.call("content_worlds", {{"instanceId", id}});
  EXPECT_EQ(worlds.raw, R"({"id":8,"ok":["Welt"]})");
  // Ends the driver and expects a clean exit code after the refused calls too.
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::catalogue
