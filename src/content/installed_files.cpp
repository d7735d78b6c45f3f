/*
 * Clears away what a newly placed version of a project supersedes: it walks the rows it is given
 * and, for those of the same platform and project under another path, removes the file, its
 * disabled twin and then the row.
 */
#include "content/installed_files.hpp"

#include "core/files.hpp"
#include "core/paths.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"

namespace qt::content {

core::Status remove_replaced_content(state::AppState& state, std::string_view instance_id, const state::ContentMap& content,
                                     const state::InstalledContent& record) {
  auto game_dir = state::instance_game_dir(state.data_dir, instance_id);
  for (const auto& [key, entry] : content) {
    if (entry.platform != record.platform) continue;
    if (!entry.project_id || !record.project_id || *entry.project_id != *record.project_id) continue;
    if (entry.path == record.path) continue;
    auto rel = core::paths::join_relative_path({}, entry.path);
    if (!rel) return core::fail(core::AppError::install("Ungültiger Pfad: " + entry.path));
    // A bare top folder ("mods") is a whole content folder, never one project's file.
    if (std::distance(rel->begin(), rel->end()) < 2) return core::fail(core::AppError::install("Ungültiger Pfad: " + entry.path));
    // Files go before the row, so a failed removal ends the call with the row still there to name
    // the file.
    TRY(core::files::remove_path(game_dir / *rel));
    TRY(core::files::remove_path(game_dir / (rel->string() + ".disabled")));
    // Locked anew for each match, so the database is not held during file removal.
    auto db = state.db.lock();
    TRY(state::delete_instance_content(*db, instance_id, entry.path));
  }
  return {};
}

}  // namespace qt::content
