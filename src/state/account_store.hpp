#pragma once
// The accounts table: every statement on it and the mapping of its rows. The
// caller holds the database lock. An account's active flag comes from the
// setting kActiveAccountSetting, read with the row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/account_row.hpp"
#include "state/db.hpp"

namespace qt::state {

// The settings key naming the active account's uuid.
inline constexpr std::string_view kActiveAccountSetting = "active_account";

// Oldest first (by added_at).
core::Result<std::vector<Account>> list_accounts(Db& db);
// The account with its active flag; NotFound "Konto nicht gefunden." when there is no row.
core::Result<Account> load_account(Db& db, std::string_view uuid);
// The most recently used (or, never used, most recently added) account.
core::Result<std::optional<std::string>> last_used_account_uuid(Db& db);

// A new row from uuid, username, skin_url, mc_token_expires_at, added_at and
// demo; for a known uuid only username, skin_url, mc_token_expires_at and
// demo change (added_at and last_used_at stay).
core::Status upsert_account(Db& db, const Account& account);
// The skin address of the account with this uuid (none: the default skin);
// no such row is no failure.
core::Status set_account_skin_url(Db& db, std::string_view uuid, const std::optional<std::string>& url);
core::Status touch_account_last_used(Db& db, std::string_view uuid, int64_t at);
core::Status delete_account_row(Db& db, std::string_view uuid);

}  // namespace qt::state
