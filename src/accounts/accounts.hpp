#pragma once
// The accounts the user has signed in with: one accounts row each, plus two
// secrets in the credential store (never in the database), and the one
// active account named by the setting "active_account".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/minecraft.hpp"
#include "core/error.hpp"
#include "state/account_store.hpp"
#include "state/app_state.hpp"

namespace qt::accounts {

// Credential-store names of an account's secrets.
std::string ms_refresh_secret_name(std::string_view uuid);  // "{uuid}:ms_refresh"
std::string mc_access_secret_name(std::string_view uuid);   // "{uuid}:mc_access"

// Stores the secrets, then the row; makes the account active when asked to or
// when no account is active. Returns the stored account.
core::Result<state::Account> save_account(state::AppState& state, const auth::MinecraftLogin& login, bool make_active);

// The uuid the setting "active_account" names, or none.
core::Result<std::optional<std::string>> active_account_uuid(state::AppState& state);

core::Result<std::vector<state::Account>> accounts_list(state::AppState& state);
core::Result<state::Account> accounts_set_active(state::AppState& state, std::string_view uuid);
// Removes the secrets, then the row; a removed active account hands over to
// the most recently used remaining one.
core::Status accounts_remove(state::AppState& state, std::string_view uuid);

}  // namespace qt::accounts
