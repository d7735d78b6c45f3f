/*
 * Saves, lists, switches and removes accounts across two places: secrets in the credential store,
 * rows and the active-account setting in the database. Saving and removing deal with the secrets
 * first, so a credential-store failure returns before any row changes. Each function then holds
 * the database lock until it returns, which keeps a row and the active setting in step for other
 * users of that lock.
 */
#include "accounts/accounts.hpp"

#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "state/settings_store.hpp"

namespace qt::accounts {

// Saving, refreshing and removing all build their keys with these two functions; a changed suffix
// would leave secrets already stored out of reach.
std::string ms_refresh_secret_name(std::string_view uuid) { return std::string(uuid) + ":ms_refresh"; }
std::string mc_access_secret_name(std::string_view uuid) { return std::string(uuid) + ":mc_access"; }

core::Result<state::Account> save_account(state::AppState& state, const auth::MinecraftLogin& login, bool make_active) {
  // The credential store is never used under the database lock.
  TRY(platform::store_secret(ms_refresh_secret_name(login.uuid), login.refresh_token));
  TRY(platform::store_secret(mc_access_secret_name(login.uuid), login.access_token));

  state::Account row;
  row.uuid = login.uuid;
  row.username = login.name;
  for (const auto& skin : login.skins)
    if (skin.state == "ACTIVE") {
      row.skin_url = skin.url;
      break;
    }
  row.mc_token_expires_at = login.expires_at;
  row.demo = login.demo;

  auto db = state.db.lock();
  row.added_at = core::unix_now();
  TRY(state::upsert_account(*db, row));
  auto active = TRY(state::get_setting(*db, state::kActiveAccountSetting));
  // A refresh passes make_active as false, so another active account stays active; the first
  // account saved becomes active either way.
  if (!active || make_active) TRY(state::set_setting(*db, state::kActiveAccountSetting, login.uuid));
  return state::load_account(*db, login.uuid);
}

core::Result<std::optional<std::string>> active_account_uuid(state::AppState& state) {
  auto db = state.db.lock();
  return state::get_setting(*db, state::kActiveAccountSetting);
}

core::Result<std::vector<state::Account>> accounts_list(state::AppState& state) {
  auto db = state.db.lock();
  return state::list_accounts(*db);
}

core::Result<state::Account> accounts_set_active(state::AppState& state, std::string_view uuid) {
  auto db = state.db.lock();
  // Loaded only for its failure: a uuid without a row returns here, before the setting could name
  // it.
  TRY(state::load_account(*db, uuid));
  TRY(state::set_setting(*db, state::kActiveAccountSetting, uuid));
  TRY(state::touch_account_last_used(*db, uuid, core::unix_now()));
  return state::load_account(*db, uuid);
}

core::Status accounts_remove(state::AppState& state, std::string_view uuid) {
  TRY(platform::delete_secret(ms_refresh_secret_name(uuid)));
  TRY(platform::delete_secret(mc_access_secret_name(uuid)));

  auto db = state.db.lock();
  TRY(state::delete_account_row(*db, uuid));
  auto active = TRY(state::get_setting(*db, state::kActiveAccountSetting));
  if (!active || *active != uuid) return {};
  // The row is already deleted, so the removed account cannot be chosen as its own successor. With
  // no account left, the setting is deleted too.
  auto next = TRY(state::last_used_account_uuid(*db));
  if (next) return state::set_setting(*db, state::kActiveAccountSetting, *next);
  return state::delete_setting(*db, state::kActiveAccountSetting);
}

}  // namespace qt::accounts
