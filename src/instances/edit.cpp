/*
 * Listing, editing and duplicating of instances on top of the state store. Editing and duplicating
 * ask the busy guard before they read anything, hold the database lock only around their own
 * writes, and finish by loading the instance again, so the caller gets what was stored and not
 * what was sent.
 */
#include "instances/edit.hpp"

#include "core/utf8.hpp"
#include "instances/busy.hpp"
#include "instances/copy.hpp"
#include "instances/records.hpp"
#include "state/content_store.hpp"
#include "state/instance_store.hpp"

namespace qt::instances {

namespace {

// Empty or white space only counts as no Java path; anything else is kept as written.
std::optional<std::string> java_path_setting(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string& p = *path;
  for (size_t i = 0; i < p.size();) {
    uint32_t cp;
    size_t n = core::utf8::decode(p, i, cp);
    // The first character that is not white space, or bytes that do not decode, returns the whole
    // text with its leading spaces: "  /opt/java" stays as it is, while "   " runs through to the
    // end and gives none.
    if (n == 0 || !core::utf8::is_white_space(cp)) return p;
    i += n;
  }
  return std::nullopt;
}

}  // namespace

core::Result<std::vector<state::Instance>> instances_list(state::AppState& state) {
  auto db = state.db.lock();
  return state::list_instances(*db, state.data_dir);
}

core::Result<state::Instance> instances_update(state::AppState& state, std::string_view id, const state::InstanceSettings& s) {
  TRY(ensure_not_busy(state, id));
  auto current = TRY(state::load_instance(state, id));
  auto name = TRY(instance_name(s.name));
  if (s.memory_min_mb > s.memory_max_mb)
    return core::fail(core::AppError::install("Minimaler RAM darf nicht größer als maximaler RAM sein."));
  // Compared with the row as it was before the update; a change of name or memory alone keeps the
  // installed version id.
  bool game_changed = s.mc_version != current.mc_version || s.loader != current.loader ||
                      s.loader_version != current.loader_version;
  auto stored = s;
  stored.name = std::move(name);
  stored.java_path = java_path_setting(s.java_path);
  {
    auto db = state.db.lock();
    TRY(state::update_instance_settings(*db, id, stored));
    // Done under the same lock as the update, so no other holder of the lock sees the new game
    // version beside the old installed id.
    if (game_changed) TRY(state::clear_instance_version_id(*db, id));
  }
  return state::load_instance(state, id);
}

core::Result<state::Instance> instances_duplicate(state::AppState& state, std::string_view id) {
  TRY(ensure_not_busy(state, id));
  auto source = TRY(state::load_instance(state, id));
  auto settings = source.to_settings();
  // Copying a copy adds the suffix again: "A (Kopie)" becomes "A (Kopie) (Kopie)".
  settings.name = source.name + " (Kopie)";
  auto copy = TRY(create_instance(state, settings));
  TRY(copy_dir_all(state::instance_game_dir(state.data_dir, source.id), state::instance_game_dir(state.data_dir, copy.id)));
  {
    auto db = state.db.lock();
    TRY(state::copy_instance_content(*db, source.id, copy.id));
    // The copy was made without a version or icon: both come from the source row read above.
    TRY(state::set_instance_version_and_icon(*db, copy.id, source.version_id, source.icon_url));
  }
  return state::load_instance(state, copy.id);
}

}  // namespace qt::instances
