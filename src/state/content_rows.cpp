/*
 * Keeps the record of which project each installed file came from, and clears out the files that a
 * newly installed version replaces. Rows are read into a map keyed by path;
 * remove_replaced_content walks such a map, picks the other paths of the same platform and
 * project, and deletes first the file and then its row. Each function that runs a statement takes
 * the database lock itself.
 */
#include "state/content_rows.hpp"

#include <vector>

#include "core/time.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt {

Result<InstalledContent> installed_content_from_row(const Stmt& row) {
  InstalledContent c;
  // The positions follow the column order of the SELECT in list_instance_content; reordering that
  // query means changing these numbers too.
  auto type = TRY(row.text_at(1));
  auto platform = TRY(row.opt_text_at(2));
  c.path = TRY(row.text_at(0));
  // An unknown type name falls back to Mod, while an unknown platform name leaves the platform
  // unset, so one odd row can't make the whole list fail.
  c.project_type = json::enum_from_name<ContentType>(type).value_or(ContentType::Mod);
  if (platform) c.platform = json::enum_from_name<Platform>(*platform);
  c.project_id = TRY(row.opt_text_at(3));
  c.version_id = TRY(row.opt_text_at(4));
  c.title = TRY(row.opt_text_at(5));
  c.version_name = TRY(row.opt_text_at(6));
  c.icon_url = TRY(row.opt_text_at(7));
  return c;
}

Result<ContentMap> list_instance_content(AppState& state, std::string_view instance_id) {
  // Rows are gathered inside the inner block so that the statement is finalized and the lock
  // released before the map is built.
  std::vector<InstalledContent> rows;
  {
    auto db = state.db.lock();
    auto st = TRY(db->prepare("SELECT path, project_type, platform, project_id, version_id, title, version_name, icon_url\n"
                              "FROM instance_content WHERE instance_id = ?1"));
    st.bind(1, instance_id);
    while (TRY(st.step())) rows.push_back(TRY(installed_content_from_row(st)));
  }
  ContentMap map;
  for (auto& r : rows) {
    // The key is a copy because the record, moved into the map as the value, keeps its own path.
    auto key = r.path;
    map.insert_or_assign(std::move(key), std::move(r));
  }
  return map;
}

Status upsert_instance_content(AppState& state, std::string_view instance_id, const InstalledContent& c) {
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
  // Bind results aren't checked here: the statement remembers the first bind error and run()
  // returns it.
  st.bind(1, instance_id).bind(2, c.path).bind(3, name_of(c.project_type));
  if (c.platform)
    st.bind(4, name_of(*c.platform));
  else
    st.bind_null(4);
  st.bind(5, c.project_id).bind(6, c.version_id).bind(7, c.title).bind(8, c.version_name).bind(9, c.icon_url);
  // The conflict branch also takes this time, so writing to an existing path renews installed_at.
  st.bind(10, unix_now());
  return st.run();
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty()) return false;
  // A drive ("C:") or a leading separator makes the path absolute.
  if (path.size() >= 2 && path[1] == ':') return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  // Walks the parts between separators: "mods/a.jar" gives "mods" at 0 and "a.jar" at 5, then
  // start becomes 11, past the size of 10, and the loop ends. Empty parts, as in "mods//a.jar",
  // are accepted.
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "..") return false;
    // Only a leading "." is refused: "./a.jar" fails, while "mods/./a.jar" passes and the caller
    // drops the dot when it rebuilds the path.
    if (part == "." && first) return false;
    if (part.find('\0') != std::string_view::npos) return false;
    if (!part.empty()) first = false;
    start = end + 1;
  }
  return true;
}

Status remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::filesystem::remove_all(path, ec);
    if (ec) return fail(io_error(ec));
    return {};
  }
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed.
  auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  std::filesystem::remove(path, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

Status remove_replaced_content(AppState& state, std::string_view instance_id, const ContentMap& content,
                               const InstalledContent& record) {
  auto game_dir = instance_game_dir(state.data_dir, instance_id);
  for (const auto& [key, entry] : content) {
    // Two unset platforms compare equal here, but an entry without a project id never matches, so
    // files of unknown origin are kept.
    if (entry.platform != record.platform) continue;
    if (!entry.project_id || !record.project_id || *entry.project_id != *record.project_id) continue;
    // The new record's own path is skipped, since the file there belongs to the version being
    // installed.
    if (entry.path == record.path) continue;
    if (!is_plain_relative_path(entry.path)) return fail(AppError::install("Ungültiger Pfad: " + entry.path));
    std::filesystem::path rel;
    for (size_t start = 0; start <= entry.path.size();) {
      size_t end = entry.path.find_first_of("/\\", start);
      if (end == std::string::npos) end = entry.path.size();
      auto part = entry.path.substr(start, end - start);
      // Dropping empty and "." parts makes the count below reflect real components: "mods/./"
      // comes out as "mods", one component, and is refused.
      if (!part.empty() && part != ".") rel /= part;
      start = end + 1;
    }
    // A bare top folder ("mods") is a whole content folder, never one project's file.
    if (std::distance(rel.begin(), rel.end()) < 2) return fail(AppError::install("Ungültiger Pfad: " + entry.path));
    // The file goes before its row: if a removal fails, the row remains and still names the path
    // for another attempt. Entries handled earlier in the loop stay removed.
    TRY(remove_path(game_dir / rel));
    // The same file may lie under its name with ".disabled" added; remove_path accepts that either
    // one is absent.
    TRY(remove_path(game_dir / (rel.string() + ".disabled")));
    auto db = state.db.lock();
    auto st = TRY(db->prepare("DELETE FROM instance_content WHERE instance_id = ?1 AND path = ?2"));
    st.bind(1, instance_id).bind(2, entry.path);
    TRY(st.run());
  }
  return {};
}

}  // namespace qt
