#pragma once
// Keeping a stored account signed in: its Microsoft refresh token is redeemed
// for a new access token and the Xbox Live, XSTS and Minecraft chain runs
// again. get_minecraft_token is the one way to a usable Minecraft token.

#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "state/account_row.hpp"
#include "state/app_state.hpp"

namespace qt::accounts {

// A token counts as fresh while more than this many seconds of it remain.
inline constexpr int64_t kTokenRefreshMargin = 300;
// Whether a token expiring at `expires_at` needs no refresh at `now` (Unix seconds).
bool token_is_fresh(int64_t expires_at, int64_t now);

// The account and its Minecraft access token, refreshed first when needed.
core::Result<std::pair<state::Account, std::string>> get_minecraft_token(state::AppState& state, std::string_view uuid);
// Refreshes only when the access token is missing or expires within 300 s.
core::Result<state::Account> refresh_account_if_expired(state::AppState& state, std::string_view uuid);
// Refreshes whatever the expiry.
core::Result<state::Account> refresh_account(state::AppState& state, std::string_view uuid);

// One pass at start: refreshes the active account when due; a failure is
// only logged.
void refresh_active_account_task(state::AppState& state);

}  // namespace qt::accounts
