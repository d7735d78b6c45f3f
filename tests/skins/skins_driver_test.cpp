// The skin commands by name through the headless driver, against the skin
// stand-ins, for a signed-in account.
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/seeded_account.hpp"
#include "support/skins_world.hpp"
#include "support/temp_home.hpp"

namespace qt::test {
namespace {

// Runs the commands in a separate process, one after another on the same library, so later steps
// build on earlier ones: the added skin is applied, then listed, and the reset decides what can be
// saved. Setup has to be complete before the process starts.
TEST(SkinsDriver, LibraryPlayerProfileAndChanges) {
  TempHome home;
  SeededAccount account;
  account.name = "Steve";
  ASSERT_TRUE(account.seed(home));
  SkinsWorld world({account.token, account.uuid, "Steve", ""});
  world.add_player("Alex", "00112233445566778899aabbccddeeff", world.add_texture("alex", skin_png(64, 64, 300, 'a')), true);
  std::string endpoints_file = (home.root() / "endpoints.json").string();
  // The other process can't see this object, so the addresses reach it through a file named on its
  // command line.
  write_file(endpoints_file, world.endpoints_json().dump());
  write_file(home.root() / "mine.png", skin_png(64, 32, 200, 'm'));
  DriverProcess d(home.env(), {"--endpoints", endpoints_file});

  auto empty = d.call("skins_list");
  ASSERT_TRUE(empty.ok) << empty.raw;
  EXPECT_EQ(empty.value, nlohmann::json::array());
  auto mine = d.call("skins_add_file", {{"path", (home.root() / "mine.png").string()}, {"variant", "classic"}});
  ASSERT_TRUE(mine.ok) << mine.raw;
  EXPECT_EQ(mine.value["name"], "mine");

  auto alex = d.call("skins_import_player", {{"player", "alex"}});
  ASSERT_TRUE(alex.ok) << alex.raw;
  EXPECT_EQ(alex.value["name"], "Alex");
  EXPECT_EQ(alex.value["variant"], "slim");

  auto applied = d.call("skins_apply", {{"uuid", account.uuid}, {"skinId", mine.value["id"]}});
  ASSERT_TRUE(applied.ok) << applied.raw;
  EXPECT_EQ(applied.value["skin"]["libraryId"], mine.value["id"]);
  // The service received the file's bytes unchanged.
  EXPECT_EQ(world.uploaded_skin(), skin_png(64, 32, 200, 'm'));

  auto list = d.call("skins_list");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 2u);
  // Applying counts as a use, which lifts the skin above the one imported after it.
  EXPECT_EQ(list.value[0]["id"], mine.value["id"]);  // just applied: first

  // A null cape id means no cape, so no cape in the answer may be active.
  auto cape = d.call("skins_set_cape", {{"uuid", account.uuid}, {"capeId", nullptr}});
  ASSERT_TRUE(cape.ok) << cape.raw;
  for (const auto& c : cape.value["capes"]) EXPECT_EQ(c["active"], false);
  auto reset = d.call("skins_reset", {{"uuid", account.uuid}});
  ASSERT_TRUE(reset.ok) << reset.raw;
  EXPECT_TRUE(reset.value["skin"].is_null());
  auto save = d.call("skins_save_current", {{"uuid", account.uuid}});
  // After the reset there is no skin of the account's own to save, and the answer carries the
  // message as its value.
  EXPECT_EQ(save.value, "Das Konto benutzt den Standard-Skin.");
  auto profile = d.call("skins_profile", {{"uuid", account.uuid}});
  ASSERT_TRUE(profile.ok) << profile.raw;
  EXPECT_EQ(profile.value["name"], "Steve");

  auto gone = d.call("skins_delete", {{"id", alex.value["id"]}});
  // Deleting works for a skin that isn't in use by the account.
  EXPECT_TRUE(gone.ok) << gone.raw;
  // The token appears in no answer and no log line.
  for (const auto& l : d.lines()) EXPECT_EQ(l.find(account.token), std::string::npos);
  // Read before finish(), while the process has already handled the signed-in commands above.
  EXPECT_EQ(d.stderr_text().find(account.token), std::string::npos);
  // The process must also end cleanly, with exit code 0.
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::test
