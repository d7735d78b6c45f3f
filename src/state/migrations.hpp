#pragma once
#include <filesystem>

#include "state/db.hpp"

namespace qt::state {

inline constexpr int kSchemaVersion = 5;

// Opens quarrytide.db in the data folder, in write-ahead-log mode with foreign
// keys on, and brings it to the current schema version.
core::Result<Db> open_database(const std::filesystem::path& data_dir);

// Applies the batches after `from` (used by open_database; exposed for tests).
core::Status migrate(Db& db);

}  // namespace qt::state
