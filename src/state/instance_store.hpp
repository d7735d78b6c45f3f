#pragma once
// The instances table: every statement on it and the mapping of its rows.
// Functions taking a Db run under the caller's lock, so that a caller can
// keep several statements together; those taking the AppState lock the
// database for their one statement.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/db.hpp"
#include "state/instance_row.hpp"

namespace qt::state {

struct AppState;

// Most recently played (or, never played, created) first; fails as a whole
// with Db when one row cannot be mapped. An unknown loader text reads as vanilla.
core::Result<std::vector<Instance>> list_instances(Db& db, const std::filesystem::path& data_dir);

// The instance with this id; NotFound "Instanz nicht gefunden." when there is none.
core::Result<Instance> load_instance(Db& db, const std::filesystem::path& data_dir, std::string_view id);
core::Result<Instance> load_instance(AppState& state, std::string_view id);

// A new row with the ten values of `settings` as given (the name already in
// its stored form); no installed version, icon or play time.
core::Status insert_instance(Db& db, std::string_view id, const InstanceSettings& settings, int64_t created_at);

// Writes the ten values of `settings` as given; the other columns stay.
core::Status update_instance_settings(Db& db, std::string_view id, const InstanceSettings& settings);

// The installed version to start.
core::Status set_instance_version_id(AppState& state, std::string_view id, std::string_view version_id);
core::Status clear_instance_version_id(Db& db, std::string_view id);
core::Status set_instance_version_and_icon(Db& db, std::string_view id, const std::optional<std::string>& version_id,
                                           const std::optional<std::string>& icon_url);

// Where a pack instance came from: its icon and the platform, project and
// version of the pack, in one statement.
core::Status set_instance_pack_origin(Db& db, std::string_view id, const std::optional<std::string>& icon_url,
                                      std::string_view platform, std::string_view project_id, std::string_view version_id);

// One finished game: last played at its start, its seconds added to the play time.
core::Status record_play_session(Db& db, std::string_view id, int64_t started_at, int64_t played_secs);

// Removes the row and, by the foreign key, its content rows; no row is fine.
core::Status delete_instance_row(Db& db, std::string_view id);

}  // namespace qt::state
