#pragma once
// The skins table of the skin library: every statement on it and the mapping
// of its rows. The caller holds the database lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/db.hpp"

namespace qt::state {

// One row as stored; the variant text is read by the library.
struct SkinRow {
  std::string id;
  std::string name;
  std::string variant;
  std::string sha1;
  int64_t created_at = 0;
  std::optional<int64_t> last_used_at;
};

// Every row, the most recently used (or, never used, created) first.
core::Result<std::vector<SkinRow>> list_skin_rows(Db& db);
// The row of an id; none when there is none.
core::Result<std::optional<SkinRow>> load_skin_row(Db& db, std::string_view id);
// The id of one row naming this digest.
core::Result<std::optional<std::string>> find_skin_id_by_sha1(Db& db, std::string_view sha1);
core::Status insert_skin_row(Db& db, const SkinRow& row);
core::Status update_skin_row(Db& db, std::string_view id, std::string_view name, std::string_view variant);
core::Status delete_skin_row(Db& db, std::string_view id);
core::Status touch_skin_last_used(Db& db, std::string_view id, int64_t at);

}  // namespace qt::state
