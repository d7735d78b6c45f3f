#pragma once
// An account as the accounts table holds it; secrets live in the credential store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "state/db.hpp"

namespace qt {

struct Account {
  std::string uuid;
  std::string username;
  std::optional<std::string> skin_url;
  int64_t mc_token_expires_at = 0;
  int64_t added_at = 0;
  std::optional<int64_t> last_used_at;
  bool active = false;
  bool demo = false;

  // Maps one row of "SELECT * FROM accounts ..."; `active_uuid` is the active_account setting.
  static Result<Account> from_row(const Stmt& row, const std::optional<std::string>& active_uuid);
  json::ordered serialize() const;
};

// The account with its active flag; NotFound "Konto nicht gefunden." when there is no row.
Result<Account> load_account(Db& db, std::string_view uuid);
// The most recently used (or, never used, most recently added) account.
Result<std::optional<std::string>> last_used_account_uuid(Db& db);
// Collects every row of a prepared accounts query, or fails as a whole.
Result<std::vector<Account>> account_rows_collect(Stmt& st, const std::optional<std::string>& active_uuid);

}  // namespace qt
