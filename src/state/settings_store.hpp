#pragma once
// The settings table: one value per key. The caller holds the database lock.

#include <optional>
#include <string>
#include <string_view>

#include "state/db.hpp"

namespace qt::state {

core::Result<std::optional<std::string>> get_setting(Db& db, std::string_view key);
core::Status set_setting(Db& db, std::string_view key, std::string_view value);
// Removes the key; a key that is not there is fine.
core::Status delete_setting(Db& db, std::string_view key);

}  // namespace qt::state
