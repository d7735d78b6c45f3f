// Schema, migrations and the table stores shared by every subsystem.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "content/installed_files.hpp"
#include "core/paths.hpp"
#include "state/account_store.hpp"
#include "state/app_state.hpp"
#include "state/content_store.hpp"
#include "state/instance_store.hpp"
#include "state/migrations.hpp"
#include "state/settings_store.hpp"
#include "support/temp_home.hpp"

namespace qt::state {
namespace {

// Reads the first column of the first row as an integer, so the query must yield a row. It uses
// EXPECT because the ASSERT macros can't be used in a function that returns a value.
int64_t scalar(Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st);
  EXPECT_TRUE(*st->step());
  return *st->i64_at(0);
}

// Prepares the directory and nothing more. Each test creates or damages the database file itself
// before open_database() sees it.
class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return home.data_dir(); }
  void SetUp() override { std::filesystem::create_directories(dir()); }
  test::TempHome home;
};

TEST_F(DatabaseTest, NewFileGetsFiveTablesAtVersionFive) {
  auto db = open_database(dir());
  ASSERT_TRUE(db) << db.error().display();
  // SQLite keeps user_version in the file header. The migrations use it to know which batches have
  // run, so it has to match the newest batch.
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 5);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type='table'"), 5);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_table_info('instances')"), 19);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_table_info('accounts')"), 7);
  // SQLite holds this setting per connection and not in the file, so open_database() has to turn
  // it on each time. Without it, content rows would stay behind when their instance is deleted.
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  // Defaults of a bare instance row.
  ASSERT_TRUE(db->exec("INSERT INTO instances (id, name, mc_version, loader, created_at) VALUES ('i','n','1.20.1','vanilla',1)"));
  // Checks three defaults in one number: 512 + 4096 * 10 + 0 = 41472. The factor keeps the two
  // memory values from being swapped unnoticed.
  EXPECT_EQ(scalar(*db, "SELECT memory_min_mb + memory_max_mb * 10 + play_time_secs FROM instances"), 512 + 40960);
  EXPECT_EQ(scalar(*db, "SELECT length(jvm_args) FROM instances"), 0);
}

// Existing users' data must survive the upgrade, and columns added later must get usable values in
// old rows.
TEST_F(DatabaseTest, VersionTwoMigratesKeepingRows) {
  {
    sqlite3* h;
    // Uses the SQLite API directly to build the old layout by hand, so the project's own
    // migrations have no part in the starting point.
    ASSERT_EQ(sqlite3_open((dir() / "quarrytide.db").c_str(), &h), SQLITE_OK);
    const char* v2 =
        "CREATE TABLE accounts (uuid TEXT PRIMARY KEY, username TEXT NOT NULL, skin_url TEXT, mc_token_expires_at INTEGER NOT NULL, "
        "added_at INTEGER NOT NULL, last_used_at INTEGER);"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE instances (id TEXT PRIMARY KEY, name TEXT NOT NULL, mc_version TEXT NOT NULL, loader TEXT NOT NULL, "
        "loader_version TEXT, version_id TEXT, java_path TEXT, memory_min_mb INTEGER NOT NULL DEFAULT 512, memory_max_mb INTEGER "
        "NOT NULL DEFAULT 4096, jvm_args TEXT NOT NULL DEFAULT '', width INTEGER, height INTEGER, created_at INTEGER NOT NULL, "
        "last_played_at INTEGER, play_time_secs INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO instances (id, name, mc_version, loader, created_at, play_time_secs) VALUES ('a','Alt','1.8.9','forge',5,77);"
        "INSERT INTO accounts VALUES ('u','Steve',NULL,10,1,NULL);"
        "PRAGMA user_version = 2;";
    ASSERT_EQ(sqlite3_exec(h, v2, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the file is opened again, so the migration doesn't meet a second connection.
    sqlite3_close(h);
  }
  auto db = open_database(dir());
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 5);
  EXPECT_EQ(scalar(*db, "SELECT play_time_secs FROM instances WHERE id='a'"), 77);
  // Columns that came after version 2 are empty for the old instance, and the account's demo
  // column below falls back to 0.
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM instances WHERE icon_url IS NULL AND pack_platform IS NULL"), 1);
  EXPECT_EQ(scalar(*db, "SELECT demo FROM accounts"), 0);
}

TEST_F(DatabaseTest, NegativeVersionAndFailedBatch) {
  {
    auto db = Db::open(dir() / "quarrytide.db");
    // Db::open() is used here because it opens the file without migrating. A negative version is
    // an error; it must not be taken for a new database.
    ASSERT_TRUE(db->exec("PRAGMA user_version = -1"));
  }
  auto bad = open_database(dir());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::ErrorKind::Db);

  // Starts over with a new file, as the refused one still carries the negative version.
  std::filesystem::remove(dir() / "quarrytide.db");
  {
    // Batch 1 done, and a table batch 2 creates already exists: batch 2 fails.
    auto db = Db::open(dir() / "quarrytide.db");
    // The one-column table makes the CREATE of batch 2 fail, while batch 1 has nothing in its way.
    ASSERT_TRUE(db->exec("CREATE TABLE instances (x INTEGER); PRAGMA user_version = 0"));
  }
  auto failed = open_database(dir());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), core::ErrorKind::Db);
  auto db = Db::open(dir() / "quarrytide.db");
  // Batch 1 committed; batch 2 rolled back as a whole.
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name='accounts'"), 1);
  // Still the single column x: the failed batch didn't alter the table that was there. With the
  // version at 1, the file describes exactly what has been applied.
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_table_info('instances')"), 1);
}

// The same rule further along. The existing skins table stops batch 4, so the version stays at 3
// and the tables of the first three batches remain.
TEST_F(DatabaseTest, FailedLaterBatchKeepsEarlierOnes) {
  {
    auto db = Db::open(dir() / "quarrytide.db");
    ASSERT_TRUE(db->exec("CREATE TABLE skins (x INTEGER)"));
  }
  ASSERT_FALSE(open_database(dir()));
  auto db = Db::open(dir() / "quarrytide.db");
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name='instance_content'"), 1);
}

// Fixture for the stores above the schema. AppState::create() opens and migrates the database, so
// tests start from empty tables in the current layout.
class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = AppState::create(home.data_dir(), home.config_dir());
    ASSERT_TRUE(s) << s.error().display();
    state = std::move(*s);
  }
  // Takes the database for this one statement and gives it back at once. Where a test already
  // holds the lock it calls db->exec() instead, so that it doesn't ask for the lock a second time.
  core::Status exec(const std::string& sql) { return state->db.lock()->exec(sql); }
  test::TempHome home;
  std::unique_ptr<AppState> state;
};

TEST_F(RowsTest, SettingsAndAccounts) {
  {
    auto db = state->db.lock();
    // The result has two layers: the outer one says whether the query worked, the inner one
    // whether the key exists. That is why the values below are dereferenced twice, and why an
    // empty value differs from a missing key.
    EXPECT_FALSE(*get_setting(*db, "ingame_menu"));
    ASSERT_TRUE(set_setting(*db, "ingame_menu", ""));
    EXPECT_EQ(**get_setting(*db, "ingame_menu"), "");
    // Setting an existing key replaces its value instead of failing on the primary key.
    ASSERT_TRUE(set_setting(*db, "ingame_menu", "off"));
    EXPECT_EQ(**get_setting(*db, "ingame_menu"), "off");
  }
  ASSERT_TRUE(exec("INSERT INTO accounts (uuid, username, mc_token_expires_at, added_at, last_used_at) VALUES "
                   "('a','A',1,100,300),('b','B',1,200,NULL)"));
  auto db = state->db.lock();
  // Account b was added later (200 against 100) but has never been used, so the use of a at 300
  // decides.
  EXPECT_EQ(**last_used_account_uuid(*db), "a");
  auto a = load_account(*db, "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->active);
  // "A" is the name of this account and differs from its uuid just in case. It must not match,
  // because the active account is compared by exact uuid.
  ASSERT_TRUE(set_setting(*db, "active_account", "A"));
  EXPECT_FALSE(load_account(*db, "a")->active);
  ASSERT_TRUE(set_setting(*db, "active_account", "a"));
  EXPECT_TRUE(load_account(*db, "a")->active);
  EXPECT_EQ(load_account(*db, "zz").error().display(), "Konto nicht gefunden.");
  EXPECT_EQ(core::json::dump(load_account(*db, "b")->serialize()),
            R"({"uuid":"b","username":"B","skinUrl":null,"mcTokenExpiresAt":1,"addedAt":200,"lastUsedAt":null,"active":false,"demo":false})");
  // Any number other than zero reads as true, not just 1.
  ASSERT_TRUE(db->exec("UPDATE accounts SET demo = 7 WHERE uuid='b'"));
  EXPECT_TRUE(load_account(*db, "b")->demo);
  ASSERT_TRUE(db->exec("UPDATE accounts SET last_used_at = NULL WHERE uuid='a'"));
  // With no use left on either account, the one added last wins: b at 200 against a at 100.
  EXPECT_EQ(**last_used_account_uuid(*db), "b");
}

TEST_F(RowsTest, InstanceRows) {
  ASSERT_TRUE(exec("INSERT INTO instances (id, name, mc_version, loader, created_at) VALUES "
                   "('v','V','1.20.1','Fabric',10),('w','W','1.20.1','neoforge',20)"));
  auto v = load_instance(*state, "v");
  ASSERT_TRUE(v);
  // Stored loader names are matched exactly, and "Fabric" with a capital falls back to vanilla so
  // that the instance still loads. parse_loader(), which checks input, refuses the same text
  // below.
  EXPECT_EQ(v->loader, Loader::Vanilla);
  EXPECT_EQ(v->game_dir, (home.data_dir() / "instances" / "v" / "minecraft").string());
  // The first 60 characters end right after the loader, which fixes the key order at the start of
  // the object without listing the rest.
  EXPECT_EQ(core::json::dump(v->serialize()).substr(0, 60), R"({"id":"v","name":"V","mcVersion":"1.20.1","loader":"vanilla")");
  EXPECT_EQ(load_instance(*state, "nope").error().display(), "Instanz nicht gefunden.");
  EXPECT_EQ(parse_loader("").error().display(), "Unbekannter Mod-Loader: ");
  EXPECT_EQ(parse_loader("Fabric").error().display(), "Unbekannter Mod-Loader: Fabric");

  // Shows which stored values a row may hold. Width must fit 32 unsigned bits, so -1 and
  // 4294967296 (2^32) fail. SQLite keeps 512.5 as a fraction even in an INTEGER column, and
  // reading it as a whole number fails. Binary data is refused in jvm_args but tolerated in
  // pack_platform.
  struct Case {
    const char* update;
    bool ok;
  } cases[] = {
      {"width = -1", false},        {"width = 4294967296", false}, {"memory_min_mb = 512.5", false},
      {"memory_min_mb = 512", true}, {"width = NULL", true},        {"pack_platform = x'00ff'", true},
      {"jvm_args = x'00'", false},
  };
  for (const auto& c : cases) {
    // Each case changes the same row. The savepoint undoes the change afterwards, so one bad value
    // can't make the next case fail.
    ASSERT_TRUE(exec("SAVEPOINT s"));
    ASSERT_TRUE(exec(std::string("UPDATE instances SET ") + c.update + " WHERE id='w'")) << c.update;
    auto r = load_instance(*state, "w");
    EXPECT_EQ(r.has_value(), c.ok) << c.update;
    if (!r) {
      EXPECT_EQ(r.error().kind(), core::ErrorKind::Db);
    }
    ASSERT_TRUE(exec("ROLLBACK TO s; RELEASE s"));
  }
  // One bad row fails the whole listing.
  ASSERT_TRUE(exec("UPDATE instances SET height = -5 WHERE id='w'"));
  auto db = state->db.lock();
  // Row v is fine, but the caller gets an error instead of a list that silently lacks an instance.
  EXPECT_FALSE(list_instances(*db, state->data_dir));
}

TEST_F(RowsTest, PlaySessionsAddUpAndMoveTheInstanceToTheTop) {
  ASSERT_TRUE(exec("INSERT INTO instances (id, name, mc_version, loader, created_at) VALUES "
                   "('i','I','1.20.1','vanilla',10),('j','J','1.20.1','vanilla',20)"));
  // The lock is held from here to the end, so the calls below use the overloads that take the open
  // database and the data directory.
  auto db = state->db.lock();
  // The third session starts at 150, before the second at 200. The last play time is set to what
  // was recorded and isn't kept at the maximum, and zero seconds leave the total at 45.
  struct Session {
    int64_t started_at, played, total;
  } sessions[] = {{100, 30, 30}, {200, 15, 45}, {150, 0, 45}};
  for (const auto& s : sessions) {
    ASSERT_TRUE(record_play_session(*db, "i", s.started_at, s.played));
    auto i = load_instance(*db, state->data_dir, "i");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->last_played_at, s.started_at);
    EXPECT_EQ(i->play_time_secs, s.total);
  }
  // An unknown id is no error: the update matches no row and changes nothing.
  ASSERT_TRUE(record_play_session(*db, "nope", 500, 7));
  auto list = list_instances(*db, state->data_dir);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Instance i is the older one (created at 10 against 20), so its play time is what puts it on
  // top.
  EXPECT_EQ((*list)[0].id, "i");
  EXPECT_FALSE((*list)[1].last_played_at);
  EXPECT_EQ((*list)[1].play_time_secs, 0);
}

TEST_F(RowsTest, ContentRowsUpsertReplaceAndCascade) {
  ASSERT_TRUE(exec("INSERT INTO instances (id, name, mc_version, loader, created_at) VALUES ('i','I','1.20.1','fabric',1)"));
  auto game = instance_game_dir(home.data_dir(), "i");
  // The old jar exists in both its enabled and its disabled form, and the new one is already in
  // place, as after a download. c.jar and d.jar get rows but no files.
  for (const char* f : {"mods/a-1.0.jar", "mods/a-1.0.jar.disabled", "mods/b.jar", "mods/a-1.1.jar"}) test::write_file(game / f, "x");

  auto rec = [](const char* path, std::optional<Platform> p, std::optional<std::string> project) {
    InstalledContent c;
    c.path = path;
    c.platform = p;
    c.project_id = std::move(project);
    return c;
  };
  ASSERT_TRUE(upsert_instance_content(*state, "i", rec("mods/a-1.0.jar", Platform::Modrinth, "P")));
  ASSERT_TRUE(upsert_instance_content(*state, "i", rec("mods/b.jar", Platform::Modrinth, "Q")));
  ASSERT_TRUE(upsert_instance_content(*state, "i", rec("mods/c.jar", Platform::CurseForge, "P")));
  ASSERT_TRUE(upsert_instance_content(*state, "i", rec("mods/d.jar", std::nullopt, std::nullopt)));
  // Content must belong to an existing instance, so this insert fails.
  ASSERT_FALSE(upsert_instance_content(*state, "nope", rec("mods/x.jar", std::nullopt, "P")));

  auto map = *list_instance_content(*state, "i");
  EXPECT_EQ(map.size(), 4u);
  // A row is replaced when platform and project both match. That takes a-1.0.jar alone: b.jar has
  // another project, c.jar has project P on another platform, and d.jar has no project.
  ASSERT_TRUE(content::remove_replaced_content(*state, "i", map, rec("mods/a-1.1.jar", Platform::Modrinth, "P")));
  EXPECT_FALSE(std::filesystem::exists(game / "mods/a-1.0.jar"));
  EXPECT_FALSE(std::filesystem::exists(game / "mods/a-1.0.jar.disabled"));
  EXPECT_TRUE(std::filesystem::exists(game / "mods/b.jar"));
  EXPECT_TRUE(std::filesystem::exists(game / "mods/a-1.1.jar"));
  map = *list_instance_content(*state, "i");
  // Four rows less the replaced one. The record for a-1.1.jar isn't among them, since removing the
  // old content doesn't store the new.
  EXPECT_EQ(map.size(), 3u);
  EXPECT_FALSE(map.count("mods/a-1.0.jar"));

  // Upserting the same path replaces the row in place.
  auto again = rec("mods/b.jar", Platform::Modrinth, "Q");
  again.title = "B";
  // The path is the key within an instance, so the row count stays at 3 and the title changes.
  ASSERT_TRUE(upsert_instance_content(*state, "i", again));
  map = *list_instance_content(*state, "i");
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(*map["mods/b.jar"].title, "B");

  // Unknown stored names read as mod / no platform.
  ASSERT_TRUE(exec("UPDATE instance_content SET project_type='weird', platform='elsewhere' WHERE path='mods/b.jar'"));
  map = *list_instance_content(*state, "i");
  EXPECT_EQ(map["mods/b.jar"].project_type, ContentType::Mod);
  EXPECT_FALSE(map["mods/b.jar"].platform);

  // Deleting the instance removes its rows.
  ASSERT_TRUE(exec("DELETE FROM instances WHERE id='i'"));
  // No code deletes these rows explicitly here. The foreign key does it, which relies on the
  // connection having foreign keys turned on.
  EXPECT_TRUE(list_instance_content(*state, "i")->empty());
}

// Stored paths are checked before anything is deleted, because they are joined to the game
// directory and could point outside it.
TEST_F(RowsTest, ReplacedEntryWithUnsafePathStops) {
  ASSERT_TRUE(exec("INSERT INTO instances (id, name, mc_version, loader, created_at) VALUES ('i','I','1.20.1','fabric',1)"));
  auto game = instance_game_dir(home.data_dir(), "i");
  test::write_file(game / "mods" / "keep.jar", "x");
  // Empty, absolute, starting with a backslash, with a drive letter, starting with "./", climbing
  // out with "..", and the bare folder name "mods", which would name the folder itself and not a
  // file in it.
  for (const char* bad : {"", "/etc/passwd", "\\x", "C:x", "./mods/x.jar", "mods/../../x", "mods"}) {
    ContentMap map;
    InstalledContent old;
    old.path = bad;
    // Both records have the same project and no platform. That is enough for a match, so the path
    // check is reached.
    old.project_id = "P";
    map[bad] = old;
    InstalledContent fresh;
    fresh.path = "mods/new.jar";
    fresh.project_id = "P";
    auto r = content::remove_replaced_content(*state, "i", map, fresh);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Ungültiger Pfad: ") + bad);
  }
  // None of the refused paths led to a deletion, not even "mods", the folder this file lies in.
  EXPECT_TRUE(std::filesystem::exists(game / "mods" / "keep.jar"));
  // Doubled slashes and a "." between two names stay inside the folder and are accepted, unlike
  // the leading "./" above.
  EXPECT_TRUE(core::paths::is_plain_relative_path("mods//a.jar"));
  EXPECT_TRUE(core::paths::is_plain_relative_path("mods/./a.jar"));
}

}  // namespace
}  // namespace qt::state
