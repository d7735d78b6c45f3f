/*
 * Opens the database and brings its schema up to date in numbered steps. The version reached is
 * kept in SQLite's user_version, and migrate runs the batches above it, each in its own
 * transaction together with the new number. A failure in a later batch therefore keeps the earlier
 * ones, and the next start resumes from there. Connection settings are applied before the
 * migrations.
 */
#include "state/migrations.hpp"

#include <array>
#include <string>

namespace qt::state {

namespace {

// Batch n sits at index n - 1. Add new batches at the end and raise kSchemaVersion with them; an
// edit to an older batch never reaches databases that have already passed it.
constexpr std::array<std::string_view, kSchemaVersion> kBatches = {
    // 1: accounts and settings
    R"(CREATE TABLE accounts (
    uuid TEXT PRIMARY KEY,
    username TEXT NOT NULL,
    skin_url TEXT,
    mc_token_expires_at INTEGER NOT NULL,
    added_at INTEGER NOT NULL,
    last_used_at INTEGER
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);)",
    // 2: instances
    R"(CREATE TABLE instances (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    mc_version TEXT NOT NULL,
    loader TEXT NOT NULL,
    loader_version TEXT,
    version_id TEXT,
    java_path TEXT,
    memory_min_mb INTEGER NOT NULL DEFAULT 512,
    memory_max_mb INTEGER NOT NULL DEFAULT 4096,
    jvm_args TEXT NOT NULL DEFAULT '',
    width INTEGER,
    height INTEGER,
    created_at INTEGER NOT NULL,
    last_played_at INTEGER,
    play_time_secs INTEGER NOT NULL DEFAULT 0
);)",
    // 3: installed content, and the modpack origin of an instance
    R"(CREATE TABLE instance_content (
    instance_id TEXT NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    project_type TEXT NOT NULL,
    platform TEXT,
    project_id TEXT,
    version_id TEXT,
    title TEXT,
    version_name TEXT,
    icon_url TEXT,
    installed_at INTEGER NOT NULL,
    PRIMARY KEY (instance_id, path)
);
ALTER TABLE instances ADD COLUMN icon_url TEXT;
ALTER TABLE instances ADD COLUMN pack_platform TEXT;
ALTER TABLE instances ADD COLUMN pack_project_id TEXT;
ALTER TABLE instances ADD COLUMN pack_version_id TEXT;)",
    // 4: skin library
    R"(CREATE TABLE skins (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    variant TEXT NOT NULL,
    sha1 TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_used_at INTEGER
);)",
    // 5: demo accounts
    R"(ALTER TABLE accounts ADD COLUMN demo INTEGER NOT NULL DEFAULT 0;)",
};

core::Result<int64_t> user_version(Db& db) {
  // A newly created database reports 0, so all batches run on it.
  auto st = TRY(db.prepare("PRAGMA user_version"));
  bool row = TRY(st.step());
  if (!row) return core::fail(core::AppError::db("Query returned no rows"));
  int64_t v = TRY(st.i64_at(0));
  return v;
}

}  // namespace

core::Status migrate(Db& db) {
  int64_t v = TRY(user_version(db));
  // A negative number would give an index outside the array: -1 would start the loop at n = 0 and
  // ask for batch -1.
  if (v < 0) return core::fail(core::AppError::db("Integer " + std::to_string(v) + " out of range at index 0"));
  // A database at version 3 runs batches 4 and 5. At 5 or above the loop does not run, and the
  // database is left as it is.
  for (int64_t n = v + 1; n <= kSchemaVersion; ++n) {
    TRY(db.exec("BEGIN DEFERRED"));
    auto step = [&]() -> core::Status {
      TRY(db.exec(kBatches[static_cast<size_t>(n - 1)]));
      // Written before COMMIT, so that tables and version number change together. Otherwise an
      // interruption between them could make the next start repeat a batch and fail on existing
      // tables.
      TRY(db.exec("PRAGMA user_version = " + std::to_string(n)));
      TRY(db.exec("COMMIT"));
      return {};
    };
    if (auto r = step(); !r) {
      // SQLite ends the transaction by itself on some errors, and autocommit is then on again;
      // ROLLBACK is sent only while one is still open. Its result is ignored so that the caller
      // gets the original error.
      if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
      return r;
    }
  }
  return {};
}

core::Result<Db> open_database(const std::filesystem::path& data_dir) {
  auto db = TRY(Db::open(data_dir / "quarrytide.db"));
  {
    auto st = TRY(db.prepare("PRAGMA journal_mode = WAL"));
    bool row = TRY(st.step());
    if (!row) return core::fail(core::AppError::db("Query returned no rows"));
  }
  // SQLite keeps this setting per connection and ignores changes to it inside a transaction, so it
  // has to come before migrate opens one.
  TRY(db.exec("PRAGMA foreign_keys = 1"));
  TRY(migrate(db));
  return db;
}

}  // namespace qt::state
