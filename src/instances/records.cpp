/*
 * Makes and deletes instances, each of which is a folder tree on disk plus a database row.
 * Creation makes the folders first and inserts the row last; deletion removes the folder first and
 * the row last. A row therefore stays until its folder is gone, and a failed deletion can be
 * repeated. The marker file written by mark_unfinished lets a later start-up recognise an instance
 * whose making was cut short.
 */
#include "instances/records.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "instances/busy.hpp"

namespace qt::instances {

std::filesystem::path instance_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "instances" / std::string(id);
}

std::filesystem::path launcher_logs_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return instance_dir(data_dir, id) / "launcher-logs";
}

core::Result<std::string> instance_name(std::string_view name) {
  auto trimmed = core::utf8::trim(name);
  if (trimmed.empty()) return core::fail(core::AppError::install("Die Instanz braucht einen Namen."));
  // Trimming comes before the cut, so leading blanks don't use up any of the 64 characters.
  return core::utf8::truncate_chars(trimmed, 64);
}

std::string new_instance_id() {
  auto id = core::random::uuid_v4();
  // The UUID's 36 characters lose their 4 dashes, which leaves the 32 hex digits that the sweep's
  // name checks expect.
  std::erase(id, '-');
  return id;
}

core::Result<state::Instance> create_new_instance(state::AppState& state, const NewInstance& input, Creation how) {
  if (!input.loader_version && input.loader != state::Loader::Vanilla)
    return core::fail(core::AppError::install("Bitte wähle eine Loader-Version."));
  return create_instance(state, settings_from_new(input), how);
}

core::Result<state::Instance> create_instance(state::AppState& state, const state::InstanceSettings& s, Creation how) {
  return create_instance(state, new_instance_id(), s, how);
}

core::Result<state::Instance> create_instance(state::AppState& state, std::string_view id, const state::InstanceSettings& s,
                                              Creation how) {
  // The name is checked before anything touches the disk, so a refused name leaves no folder
  // behind.
  auto name = TRY(instance_name(s.name));
  // Must come before the other folders and the row: a run killed at any later step then leaves a
  // marked instance.
  if (how == Creation::Unfinished) TRY(mark_unfinished(state.data_dir, id));
  auto game_dir = state::instance_game_dir(state.data_dir, id);
  for (const char* sub : {"mods", "resourcepacks", "shaderpacks", "saves", "config"})
    TRY(core::files::create_dirs(game_dir / sub));
  TRY(core::files::create_dirs(launcher_logs_dir(state.data_dir, id)));
  auto stored = s;
  stored.name = std::move(name);
  {
    // The block releases the database lock before load_instance is called with the whole state.
    auto db = state.db.lock();
    TRY(state::insert_instance(*db, id, stored, core::unix_now()));
  }
  return state::load_instance(state, id);
}

core::Status mark_unfinished(const std::filesystem::path& data_dir, std::string_view id) {
  auto dir = instance_dir(data_dir, id);
  TRY(core::files::create_dirs(dir));
  return core::files::write_in_place(dir / kUnfinishedMarker, "");
}

void finish_instance(const std::filesystem::path& data_dir, std::string_view id) {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing; the result is ignored.
  std::filesystem::remove(instance_dir(data_dir, id) / kUnfinishedMarker, ec);  // gone already is fine
}

bool is_unfinished(const std::filesystem::path& data_dir, std::string_view id) {
  return core::files::entry_exists(instance_dir(data_dir, id) / kUnfinishedMarker);
}

core::Status delete_instance(state::AppState& state, std::string_view id) { return delete_instance(state, id, {}); }

core::Status delete_instance(state::AppState& state, std::string_view id, const std::function<void()>& while_marked) {
  // The mark is held for the whole deletion: a launch or installation that
  // starts meanwhile is refused instead of recreating the folder.
  auto work = TRY(accept_work(state, id, kBusyText));
  if (while_marked) while_marked();
  // An id that is no plain folder name never becomes a path to delete, but its row is still
  // removed below.
  if (core::paths::is_portable_name(id)) {
    auto dir = instance_dir(state.data_dir, id);
    std::error_code ec;
    // The status of the entry itself is taken, so a dangling link counts as existing and is
    // removed too.
    auto st = std::filesystem::symlink_status(dir, ec);
    if (!ec && std::filesystem::exists(st)) {
      std::filesystem::remove_all(dir, ec);
      if (ec) return core::fail(core::io_error(ec));
    }
  }
  auto db = state.db.lock();
  return state::delete_instance_row(*db, id);
}

}  // namespace qt::instances
