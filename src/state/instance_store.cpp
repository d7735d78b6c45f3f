/*
 * Reads and writes rows of the instances table through prepared statements with numbered
 * parameters. Reads go through one mapping function that looks columns up by name, so the order in
 * which migrations added them does not matter. Writes are split by concern: the editable settings,
 * the installed version, the pack origin and the play time each have their own statement and leave
 * the other columns alone. TRY passes a failure on to the caller at once.
 */
#include "state/instance_store.hpp"

#include "state/app_state.hpp"

namespace qt::state {

namespace {

// One row of "SELECT * FROM instances ...".
core::Result<Instance> instance_from_row(const std::filesystem::path& data_dir, const Stmt& row) {
  // The row is read from the statement's current position, so the caller must have stepped onto a
  // row first. The first column that cannot be read ends the mapping with its error.
  Instance i;
  i.id = TRY(row.text("id"));
  auto loader = TRY(row.text("loader"));
  i.name = TRY(row.text("name"));
  i.mc_version = TRY(row.text("mc_version"));
  // The error of parse_loader is dropped on purpose of the fallback: passing it on would make
  // list_instances lose the whole list over one row.
  i.loader = parse_loader(loader).value_or(Loader::Vanilla);
  i.loader_version = TRY(row.opt_text("loader_version"));
  i.version_id = TRY(row.opt_text("version_id"));
  i.java_path = TRY(row.opt_text("java_path"));
  i.memory_min_mb = TRY(row.u32("memory_min_mb"));
  i.memory_max_mb = TRY(row.u32("memory_max_mb"));
  i.jvm_args = TRY(row.text("jvm_args"));
  i.width = TRY(row.opt_u32("width"));
  i.height = TRY(row.opt_u32("height"));
  i.created_at = TRY(row.i64("created_at"));
  i.last_played_at = TRY(row.opt_i64("last_played_at"));
  i.play_time_secs = TRY(row.i64("play_time_secs"));
  // The table has no column for the folder. It is computed at each load, so the rows stay valid
  // when the data folder is moved.
  i.game_dir = instance_game_dir(data_dir, i.id).string();
  i.icon_url = TRY(row.opt_text("icon_url"));
  return i;
}

}  // namespace

core::Result<std::vector<Instance>> list_instances(Db& db, const std::filesystem::path& data_dir) {
  // An instance created at 100 and never played sorts by 100; one created at 50 and last played at
  // 120 sorts by 120 and comes first.
  auto st = TRY(db.prepare("SELECT * FROM instances ORDER BY COALESCE(last_played_at, created_at) DESC"));
  std::vector<Instance> out;
  while (TRY(st.step())) out.push_back(TRY(instance_from_row(data_dir, st)));
  return out;
}

core::Result<Instance> load_instance(Db& db, const std::filesystem::path& data_dir, std::string_view id) {
  auto st = TRY(db.prepare("SELECT * FROM instances WHERE id = ?1"));
  st.bind(1, id);
  // The step does two jobs: it tells whether the id exists and puts the statement on the row that
  // the mapping reads next.
  if (!TRY(st.step())) return core::fail(core::AppError::not_found("Instanz nicht gefunden."));
  return instance_from_row(data_dir, st);
}

core::Result<Instance> load_instance(AppState& state, std::string_view id) {
  // The guard lives until the function returns, so the lock covers the query and the mapping of
  // its row.
  auto db = state.db.lock();
  return load_instance(*db, state.data_dir, id);
}

core::Status insert_instance(Db& db, std::string_view id, const InstanceSettings& s, int64_t created_at) {
  // Columns not named here take their schema defaults: play_time_secs becomes 0, the version,
  // icon, pack and last-played columns NULL. An id already in use violates the primary key, and
  // the insert fails.
  auto st = TRY(db.prepare(
      "INSERT INTO instances (id, name, mc_version, loader, loader_version, java_path,\n"
      "             memory_min_mb, memory_max_mb, jvm_args, width, height, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
  st.bind(1, id).bind(2, s.name).bind(3, s.mc_version).bind(4, name_of(s.loader)).bind(5, s.loader_version);
  st.bind(6, s.java_path).bind(7, s.memory_min_mb).bind(8, s.memory_max_mb).bind(9, s.jvm_args);
  st.bind(10, s.width).bind(11, s.height).bind(12, created_at);
  return st.run();
}

core::Status update_instance_settings(Db& db, std::string_view id, const InstanceSettings& s) {
  // The id is the last parameter here, ?11, whereas insert_instance binds it first. An id without
  // a row changes nothing, which SQLite does not report as an error.
  auto st = TRY(db.prepare(
      "UPDATE instances SET name = ?1, mc_version = ?2, loader = ?3, loader_version = ?4,\n"
      "             java_path = ?5, memory_min_mb = ?6, memory_max_mb = ?7, jvm_args = ?8,\n"
      "             width = ?9, height = ?10\n"
      "         WHERE id = ?11"));
  st.bind(1, s.name).bind(2, s.mc_version).bind(3, name_of(s.loader)).bind(4, s.loader_version);
  st.bind(5, s.java_path).bind(6, s.memory_min_mb).bind(7, s.memory_max_mb).bind(8, s.jvm_args);
  st.bind(9, s.width).bind(10, s.height).bind(11, id);
  return st.run();
}

core::Status set_instance_version_id(AppState& state, std::string_view id, std::string_view version_id) {
  auto db = state.db.lock();
  auto st = TRY(db->prepare("UPDATE instances SET version_id = ?1 WHERE id = ?2"));
  st.bind(1, version_id).bind(2, id);
  return st.run();
}

core::Status clear_instance_version_id(Db& db, std::string_view id) {
  auto st = TRY(db.prepare("UPDATE instances SET version_id = NULL WHERE id = ?1"));
  st.bind(1, id);
  return st.run();
}

core::Status set_instance_version_and_icon(Db& db, std::string_view id, const std::optional<std::string>& version_id,
                                           const std::optional<std::string>& icon_url) {
  // Here ?1 is the id although it stands last in the SQL; the numbers, not the textual order, link
  // the values to the bind calls. Both columns are overwritten, whatever they held before.
  auto st = TRY(db.prepare("UPDATE instances SET version_id = ?2, icon_url = ?3 WHERE id = ?1"));
  st.bind(1, id).bind(2, version_id).bind(3, icon_url);
  return st.run();
}

core::Status set_instance_pack_origin(Db& db, std::string_view id, const std::optional<std::string>& icon_url,
                                      std::string_view platform, std::string_view project_id, std::string_view version_id) {
  // The version_id argument goes to pack_version_id, the version of the pack. The column
  // version_id, which names the installed version to start, is not touched.
  auto st = TRY(db.prepare(
      "UPDATE instances SET icon_url = ?2, pack_platform = ?3, pack_project_id = ?4, pack_version_id = ?5 WHERE id = ?1"));
  st.bind(1, id).bind(2, icon_url).bind(3, platform).bind(4, project_id).bind(5, version_id);
  return st.run();
}

core::Status record_play_session(Db& db, std::string_view id, int64_t started_at, int64_t played_secs) {
  // The sum is formed inside the statement, so no earlier read is needed and no stale total can be
  // written back: 3600 stored plus 600 played gives 4200.
  auto st = TRY(db.prepare("UPDATE instances SET last_played_at = ?1, play_time_secs = play_time_secs + ?2 WHERE id = ?3"));
  st.bind(1, started_at).bind(2, played_secs).bind(3, id);
  return st.run();
}

core::Status delete_instance_row(Db& db, std::string_view id) {
  // The cascade to instance_content works only on a connection with foreign keys switched on, as
  // open_database does. Files in the game folder are not touched.
  auto st = TRY(db.prepare("DELETE FROM instances WHERE id = ?1"));
  st.bind(1, id);
  return st.run();
}

}  // namespace qt::state
