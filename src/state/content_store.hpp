#pragma once
// The instance_content table: every statement on it and the mapping of its
// rows. Functions taking a Db run under the caller's lock; those taking the
// AppState lock the database for their one statement.

#include <string_view>

#include "state/content_row.hpp"
#include "state/db.hpp"

namespace qt::state {

struct AppState;

// The instance's rows by path; unknown type or platform names read as mod / no platform.
core::Result<ContentMap> list_instance_content(AppState& state, std::string_view instance_id);
// Inserts the record, or replaces the row at its path; installed now.
core::Status upsert_instance_content(AppState& state, std::string_view instance_id, const InstalledContent& record);
// Copies every row of one instance to another, installed times included.
core::Status copy_instance_content(Db& db, std::string_view from_instance_id, std::string_view to_instance_id);
core::Status delete_instance_content(Db& db, std::string_view instance_id, std::string_view path);

}  // namespace qt::state
