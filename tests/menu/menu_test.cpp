// The in-game menu files: the setting, the jar that fits, menu.json,
// friends.json and the service token, through the driver and in process.
#include <gtest/gtest.h>

#include "instances/records.hpp"
#include "menu/menu.hpp"
#include "state/content_store.hpp"
#include "state/featured_servers.hpp"
#include "state/settings_store.hpp"
#include "support/driver_process.hpp"
#include "support/install_support.hpp"
#include "support/temp_home.hpp"

namespace qt::menu {
namespace {

// Calls the menu functions in process, on a fresh application state in a temporary home. The
// resource folder holds three jars whose contents name their version, so reading the instance's
// copy tells which one was chosen.
class IngameMenu : public testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<state::AppState> state;
  std::filesystem::path resources;  // stands in for the application's resource folder

  void SetUp() override {
    auto s = state::AppState::create(home.data_dir(), home.config_dir());
    ASSERT_TRUE(s) << s.error().display();
    state = std::move(*s);
    resources = home.root() / "app";
    jar("quarrytide-menu-1.21.1.jar", "menu 1.21.1 v1");
    jar("quarrytide-menu-26.1.jar", "menu 26.1");
    jar("quarrytide-menu-1.20.1.jar", "menu 1.20.1");
    // The Fabric API is there: these starts install nothing.
    test::write_file(game() / "mods/fabric-api-0.100.0.jar", "fabric api");
  }
  // Asks menu_jars_dir() for the folder, so the jars lie where the code under test looks. Calling
  // it again with the same name replaces the contents, which is how a newer application is played
  // through.
  void jar(const std::string& name, const std::string& content) {
    test::write_file(menu::menu_jars_dir(resources) / name, content);
  }
  // Built by hand and not stored in the state, so what prepare() does with it rests on the id,
  // loader and version set here and on the files in game().
  state::Instance make(state::Loader loader, const std::string& version) {
    state::Instance i;
    i.id = "inst";
    i.loader = loader;
    i.mc_version = version;
    return i;
  }
  std::filesystem::path game() { return home.root() / "game"; }
  std::filesystem::path target() { return game() / "mods/quarrytide-menu.jar"; }
  // Without a second argument the fixture's resource folder is used. Passing nullopt therefore
  // cannot mean "no resource folder"; a test for that case has to call prepare_ingame_menu()
  // itself.
  core::Status prepare(const state::Instance& i, std::optional<std::filesystem::path> from = std::nullopt) {
    runtime::AppHandle app{*state, sink, pool};
    return menu::prepare_ingame_menu(app, i, game(), from ? from : resources);
  }
  test::RecordingSink sink;
  runtime::TaskPool pool;
};

// A jar fits a fixed set of versions, not a prefix: 26.1.2 takes the jar of 26.1, but 26.10 takes
// none although its text also begins with "26.1". 1.20 shares the jar of 1.20.1, while 1.20.2 has
// none. A pre-release, a trailing space and the empty text match nothing.
TEST_F(IngameMenu, JarByVersion) {
  struct Case {
    const char* version;
    std::optional<std::string> jar;
  } cases[] = {
      {"1.20", "quarrytide-menu-1.20.1.jar"}, {"1.20.1", "quarrytide-menu-1.20.1.jar"}, {"1.20.2", std::nullopt},
      {"1.21", "quarrytide-menu-1.21.1.jar"}, {"1.21.1", "quarrytide-menu-1.21.1.jar"}, {"1.21.4", std::nullopt},
      {"26.1", "quarrytide-menu-26.1.jar"},   {"26.1.2", "quarrytide-menu-26.1.jar"},   {"26.10", std::nullopt},
      {"26.1-pre1", std::nullopt},            {"1.21.1 ", std::nullopt},                {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(menu::menu_jar_name(c.version), c.jar) << c.version;
}

// One instance goes through a series of preparations, each starting from the files the previous
// one left, so the steps cannot be reordered freely.
TEST_F(IngameMenu, FabricInstanceGetsJarAndSettingsAndFollowsChanges) {
  auto i = make(state::Loader::Fabric, "1.21.1");
  ASSERT_TRUE(prepare(i));
  EXPECT_EQ(test::read_file(target()), "menu 1.21.1 v1");
  auto featured = state::featured_servers();
  // With no featured server both members are still expected, as empty texts; otherwise the first
  // entry of the list counts.
  std::string address = featured.empty() ? "" : featured[0].address, name = featured.empty() ? "" : featured[0].name;
  EXPECT_EQ(test::read_file(game() / ".quarrytide/menu.json"),
            "{\n  \"featuredAddress\": \"" + address + "\",\n  \"featuredName\": \"" + name + "\"\n}");

  // Same jar: not copied again (a marker written into the instance's copy stays).
  test::write_file(game() / ".quarrytide/menu.json", "old");
  // The unchanged write time shows that the jar was left alone, while "old" must be gone from
  // menu.json, which is written again on each of these runs.
  auto before = std::filesystem::last_write_time(target());
  ASSERT_TRUE(prepare(i));
  EXPECT_EQ(std::filesystem::last_write_time(target()), before);
  EXPECT_NE(test::read_file(game() / ".quarrytide/menu.json"), "old");

  // The application brought a newer jar: replaced.
  jar("quarrytide-menu-1.21.1.jar", "menu 1.21.1 v2");
  // "menu 1.21.1 v1" and "menu 1.21.1 v2" have the same length, so comparing file sizes would not
  // notice the new jar.
  ASSERT_TRUE(prepare(i));
  EXPECT_EQ(test::read_file(target()), "menu 1.21.1 v2");

  // Switched off: the jar goes, menu.json stays; on again: back.
  ASSERT_TRUE(menu::menu_enabled_set(*state, false));
  // The setting lies in the state and the files follow in prepare(), so each switch is followed by
  // another run.
  ASSERT_TRUE(prepare(i));
  EXPECT_FALSE(std::filesystem::exists(target()));
  EXPECT_TRUE(std::filesystem::exists(game() / ".quarrytide/menu.json"));
  ASSERT_TRUE(menu::menu_enabled_set(*state, true));
  ASSERT_TRUE(prepare(i));
  EXPECT_TRUE(std::filesystem::exists(target()));
}

// Loader and version must both fit. Quilt 26.10 and Fabric 1.20.4 fail by version; Forge and
// Vanilla fail by loader although a jar for 1.21.1 is there.
TEST_F(IngameMenu, NoSourceRemovesAnOldJarAndNothingElse) {
  struct Case {
    state::Loader loader;
    const char* version;
  } cases[] = {{state::Loader::Quilt, "26.10"}, {state::Loader::Fabric, "1.20.4"}, {state::Loader::Forge, "1.21.1"}, {state::Loader::Vanilla, "1.21.1"}};
  for (const auto& c : cases) {
    // Written anew in each round, because the round before has removed it.
    test::write_file(target(), "left from earlier");
    ASSERT_TRUE(prepare(make(c.loader, c.version)));
    EXPECT_FALSE(std::filesystem::exists(target())) << c.version;
    // No menu.json may appear for an instance without the menu. This holds until the Quilt run
    // after the loop, the first one here that installs a jar.
    EXPECT_FALSE(std::filesystem::exists(game() / ".quarrytide/menu.json"));
  }
  // Shows that Quilt is served like Fabric, and puts a jar in place for the next step to remove.
  ASSERT_TRUE(prepare(make(state::Loader::Quilt, "26.1.2")));
  EXPECT_EQ(test::read_file(target()), "menu 26.1");
  // No resource folder at all, or no mods folder in it.
  {
    runtime::AppHandle app{*state, sink, pool};
    // Called directly, since prepare() would put the fixture's folder in place of nullopt.
    ASSERT_TRUE(menu::prepare_ingame_menu(app, make(state::Loader::Quilt, "26.1.2"), game(), std::nullopt));
  }
  EXPECT_FALSE(std::filesystem::exists(target()));
  // The step before removed the jar, so another is needed to see that a resource folder which does
  // not exist clears it too.
  test::write_file(target(), "x");
  ASSERT_TRUE(prepare(make(state::Loader::Quilt, "26.1.2"), home.root() / "elsewhere"));
  EXPECT_FALSE(std::filesystem::exists(target()));
  // A folder where the jar should be removed is an error.
  std::filesystem::create_directories(target());
  // The folder is empty, and std::filesystem::remove would delete an empty folder without
  // complaint; here the result has to be an Io error instead.
  auto r = prepare(make(state::Loader::Vanilla, "1.21.1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
}

// The menu is on by default, and nothing but the exact text "off" turns it off. Other case, a
// trailing space or an empty value leave it on.
TEST_F(IngameMenu, SettingReadsOnUnlessExactlyOff) {
  EXPECT_TRUE(menu::ingame_menu_enabled(*state));
  for (auto [value, on] : {std::pair{"off", false}, {"OFF", true}, {"on", true}, {"", true}, {"off ", true}}) {
    {
      // The inner block gives the database lock back before ingame_menu_enabled() reads the
      // setting from the same state.
      auto db = state->db.lock();
      ASSERT_TRUE(state::set_setting(*db, "ingame_menu", value));
    }
    EXPECT_EQ(menu::ingame_menu_enabled(*state), on) << value;
  }
}

// Two independent ways lead to a yes: a fitting file name in the folder passed in, or a stored
// content record of the instance with the Fabric API's project id.
TEST_F(IngameMenu, FabricApiIsFoundByFileNameOrEnabledRecord) {
  auto mods = home.root() / "other-game/mods";
  // The folder does not exist yet; that counts as "not found" and not as an error.
  EXPECT_FALSE(menu::has_fabric_api(*state, "inst", mods));
  std::filesystem::create_directories(mods);
  // Three near misses: a switched-off jar, a name without a separator between "fabric" and "api",
  // and a wrong extension.
  for (const char* name : {"fabric-api-0.92.jar.disabled", "fabricapi.jar", "fabric-api.zip"}) test::write_file(mods / name, "x");
  EXPECT_FALSE(menu::has_fabric_api(*state, "inst", mods));
  // Case is ignored, in the extension too, and an underscore does as well as a hyphen.
  test::write_file(mods / "Fabric_API-1.0.JAR", "x");
  EXPECT_TRUE(menu::has_fabric_api(*state, "inst", mods));

  state::InstanceSettings settings;
  settings.name = "W";
  settings.mc_version = "1.21.1";
  settings.loader = state::Loader::Fabric;
  // The record part needs an instance that is really in the state. From here on the folder passed
  // in does not exist, so file names can no longer decide.
  auto inst = instances::create_instance(*state, settings);
  ASSERT_TRUE(inst);
  auto empty = home.root() / "none";
  state::InstalledContent c;
  // "whatever" says nothing of the Fabric API, so a match can come from the project id alone. The
  // ending ".disabled" marks the content as switched off.
  c.path = "mods/whatever.jar.disabled";
  c.platform = state::Platform::Modrinth;
  c.project_id = std::string(menu::kFabricApiProjectId);
  ASSERT_TRUE(state::upsert_instance_content(*state, inst->id, c));
  EXPECT_FALSE(menu::has_fabric_api(*state, inst->id, empty));
  c.path = "mods/whatever.jar";
  ASSERT_TRUE(state::upsert_instance_content(*state, inst->id, c));
  // A record counts as the content list shows it: with its file in place.
  // Reading the list drops the records whose file is gone, so the record is
  // written again beside its file.
  EXPECT_FALSE(menu::has_fabric_api(*state, inst->id, empty));
  // The file goes into the instance's own game folder, not the folder passed as an argument; that
  // is where a record's path is resolved.
  test::write_file(state::instance_game_dir(state->data_dir, inst->id) / "mods" / "whatever.jar", "x");
  ASSERT_TRUE(state::upsert_instance_content(*state, inst->id, c));
  EXPECT_TRUE(menu::has_fabric_api(*state, inst->id, empty));
}

TEST(IngameMenuCommands, SettingFriendsAndTokenThroughTheDriver) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  // Compares the whole reply, which pins its form and its member order as well as the default
  // "on".
  EXPECT_EQ(d.call("menu_enabled_get").raw, R"({"id":1,"ok":true})");
  EXPECT_TRUE(d.call("menu_enabled_set", {{"enabled", false}}).ok);
  EXPECT_EQ(d.call("menu_enabled_get").value, false);
  // A missing "enabled" is an error and is not taken as false.
  EXPECT_FALSE(d.call("menu_enabled_set", nlohmann::json::object()).ok);

  // The second friend has its members out of order and one extra member. The file shows them
  // sorted by name, with "zeta" kept and a null activity written out.
  auto friends = nlohmann::json::parse(R"J([{"name":"Alex","activity":null},{"zeta":1,"activity":"Welt (1.21.1)","name":"Bo"}])J");
  auto w = d.call("game_friends_write", {{"instanceId", "no-such-instance"}, {"friends", friends}});
  // The instance need not exist: the folders down to .quarrytide are made on the way.
  ASSERT_TRUE(w.ok) << w.raw;
  auto dir = home.data_dir() / "instances/no-such-instance/minecraft/.quarrytide";
  auto text = test::read_file(dir / "friends.json");
  // Compared as a beginning, because the time after "updatedAt" differs from run to run.
  EXPECT_TRUE(text.starts_with(
      R"J({"friends":[{"activity":null,"name":"Alex"},{"activity":"Welt (1.21.1)","name":"Bo","zeta":1}],"updatedAt":)J"))
      << text;
  // An explicit null is a value and gets written; leaving "friends" out altogether fails, as the
  // call with the id "x" below shows.
  EXPECT_TRUE(d.call("game_friends_write", {{"instanceId", "no-such-instance"}, {"friends", nullptr}}).ok);
  EXPECT_TRUE(test::read_file(dir / "friends.json").starts_with(R"({"friends":null,"updatedAt":)"));
  // Two writes have been made by now, and no temporary file may be left beside the result.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("friends.json.tmp")) << e.path();
  // Ids that are no plain folder name write nothing.
  for (const char* bad : {"..", "a/b", "", "c:d"})
    EXPECT_EQ(d.call("game_friends_write", {{"instanceId", bad}, {"friends", 1}}).value, nullptr);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "instances/.quarrytide"));
  EXPECT_FALSE(d.call("game_friends_write", {{"instanceId", "x"}}).ok);

  // The service token in the credential store: null, empty text and text stay apart.
  auto set = d.call("social_token_set", {{"token", "rt-service-1"}});
  if (!set.ok) {
    // GTEST_SKIP leaves the test at once, so the driver is ended first. The checks above have run
    // by then in either case.
    d.finish();
    GTEST_SKIP() << "no Secret Service: " << set.value;
  }
  EXPECT_EQ(d.call("social_token_get").value, "rt-service-1");
  EXPECT_TRUE(d.call("social_token_set", {{"token", ""}}).ok);
  EXPECT_EQ(d.call("social_token_get").value, "");
  // No "token" member clears the entry: the next read gives null, where the stored empty text gave
  // "".
  EXPECT_TRUE(d.call("social_token_set", nlohmann::json::object()).ok);
  EXPECT_EQ(d.call("social_token_get").value, nullptr);
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::menu
