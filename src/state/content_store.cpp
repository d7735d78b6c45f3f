/*
 * Reads and writes the rows that tie an instance's files to their platform projects. Reading goes
 * from the query through installed_content_from_row into a map keyed by path; writing inserts or
 * updates by instance and path. Listing and upserting lock the database themselves, whereas
 * copying and deleting use the Db they are given, so a caller can run them together with other
 * statements under one lock.
 */
#include "state/content_store.hpp"

#include <vector>

#include "core/time.hpp"
#include "state/app_state.hpp"

namespace qt::state {

namespace {

// One row of the list query; never fails on unknown names.
core::Result<InstalledContent> installed_content_from_row(const Stmt& row) {
  InstalledContent c;
  // Columns are looked up by name, so their order in the query doesn't matter, but a column
  // missing from it makes the read fail.
  auto type = TRY(row.text("project_type"));
  auto platform = TRY(row.opt_text("platform"));
  c.path = TRY(row.text("path"));
  // Only the names are lenient: a NULL or non-text project_type still fails the row, and with it
  // the whole list.
  c.project_type = core::json::enum_from_name<ContentType>(type).value_or(ContentType::Mod);
  if (platform) c.platform = core::json::enum_from_name<Platform>(*platform);
  c.project_id = TRY(row.opt_text("project_id"));
  c.version_id = TRY(row.opt_text("version_id"));
  c.title = TRY(row.opt_text("title"));
  c.version_name = TRY(row.opt_text("version_name"));
  c.icon_url = TRY(row.opt_text("icon_url"));
  return c;
}

}  // namespace

core::Result<ContentMap> list_instance_content(AppState& state, std::string_view instance_id) {
  std::vector<InstalledContent> rows;
  {
    // The lock lasts for the query alone. The statement is declared after it and so is destroyed
    // first, while the connection is still locked.
    auto db = state.db.lock();
    auto st = TRY(db->prepare("SELECT path, project_type, platform, project_id, version_id, title, version_name, icon_url\n"
                              "FROM instance_content WHERE instance_id = ?1"));
    st.bind(1, instance_id);
    while (TRY(st.step())) rows.push_back(TRY(installed_content_from_row(st)));
  }
  ContentMap map;
  for (auto& r : rows) {
    // Copied before the record is moved, so both the key and the stored record hold the path.
    auto key = r.path;
    map.insert_or_assign(std::move(key), std::move(r));
  }
  return map;
}

core::Status upsert_instance_content(AppState& state, std::string_view instance_id, const InstalledContent& c) {
  auto db = state.db.lock();
  auto st = TRY(db->prepare(
      "INSERT INTO instance_content (instance_id, path, project_type, platform, project_id,\n"
      "version_id, title, version_name, icon_url, installed_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
      "ON CONFLICT(instance_id, path) DO UPDATE SET\n"
      "project_type = excluded.project_type, platform = excluded.platform,\n"
      "project_id = excluded.project_id, version_id = excluded.version_id,\n"
      "title = excluded.title, version_name = excluded.version_name,\n"
      "icon_url = excluded.icon_url, installed_at = excluded.installed_at"));
  // The values follow the numbered placeholders, not the update list: the conflict branch reads
  // them back through "excluded" and needs no binds of its own.
  st.bind(1, instance_id).bind(2, c.path).bind(3, name_of(c.project_type));
  if (c.platform)
    st.bind(4, name_of(*c.platform));
  else
    st.bind_null(4);
  st.bind(5, c.project_id).bind(6, c.version_id).bind(7, c.title).bind(8, c.version_name).bind(9, c.icon_url);
  st.bind(10, core::unix_now());
  return st.run();
}

// There is no conflict branch here: if the target already has a row at one of the copied paths,
// the statement fails and SQLite undoes the rows it had inserted.
core::Status copy_instance_content(Db& db, std::string_view from_instance_id, std::string_view to_instance_id) {
  auto st = TRY(db.prepare(
      "INSERT INTO instance_content (instance_id, path, project_type, platform, project_id,\n"
      "             version_id, title, version_name, icon_url, installed_at)\n"
      "         SELECT ?1, path, project_type, platform, project_id, version_id, title, version_name,\n"
      "             icon_url, installed_at FROM instance_content WHERE instance_id = ?2"));
  // ?1 is the target and ?2 the source, the reverse of the parameter order.
  st.bind(1, to_instance_id).bind(2, from_instance_id);
  return st.run();
}

// Deletes the row only, not the file. A path without a row still succeeds, as the statement simply
// finishes without a match.
core::Status delete_instance_content(Db& db, std::string_view instance_id, std::string_view path) {
  auto st = TRY(db.prepare("DELETE FROM instance_content WHERE instance_id = ?1 AND path = ?2"));
  st.bind(1, instance_id).bind(2, path);
  return st.run();
}

}  // namespace qt::state
