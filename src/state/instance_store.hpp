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

namespace qt {

struct AppState;

// Most recently played (or, never played, created) first; fails as a whole
// with Db when one row cannot be mapped. An unknown loader text reads as vanilla.
Result<std::vector<Instance>> list_instances(Db& db, const std::filesystem::path& data_dir);

// The instance with this id; NotFound "Instanz nicht gefunden." when there is none.
Result<Instance> load_instance(Db& db, const std::filesystem::path& data_dir, std::string_view id);
Result<Instance> load_instance(AppState& state, std::string_view id);

// A new row with the ten values of `settings` as given (the name already in
// its stored form); no installed version, icon or play time.
Status insert_instance(Db& db, std::string_view id, const InstanceSettings& settings, int64_t created_at);

// Writes the ten values of `settings` as given; the other columns stay.
Status update_instance_settings(Db& db, std::string_view id, const InstanceSettings& settings);

// The installed version to start.
Status set_instance_version_id(AppState& state, std::string_view id, std::string_view version_id);
Status clear_instance_version_id(Db& db, std::string_view id);
Status set_instance_version_and_icon(Db& db, std::string_view id, const std::optional<std::string>& version_id,
                                     const std::optional<std::string>& icon_url);

// One finished game: last played at its start, its seconds added to the play time.
Status record_play_session(Db& db, std::string_view id, int64_t started_at, int64_t played_secs);

// Removes the row and, by the foreign key, its content rows; no row is fine.
Status delete_instance_row(Db& db, std::string_view id);

}  // namespace qt
