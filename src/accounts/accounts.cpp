#include "accounts/accounts.hpp"

#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "state/settings_store.hpp"

namespace qt {

std::string ms_refresh_secret_name(std::string_view uuid) { return std::string(uuid) + ":ms_refresh"; }
std::string mc_access_secret_name(std::string_view uuid) { return std::string(uuid) + ":mc_access"; }

Result<Account> save_account(AppState& state, const auth::MinecraftLogin& login, bool make_active) {
  // The credential store is never used under the database lock.
  TRY(store_secret(ms_refresh_secret_name(login.uuid), login.refresh_token));
  TRY(store_secret(mc_access_secret_name(login.uuid), login.access_token));

  Account row;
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
  row.added_at = unix_now();
  TRY(upsert_account(*db, row));
  auto active = TRY(get_setting(*db, kActiveAccountSetting));
  if (!active || make_active) TRY(set_setting(*db, kActiveAccountSetting, login.uuid));
  return load_account(*db, login.uuid);
}

Result<std::optional<std::string>> active_account_uuid(AppState& state) {
  auto db = state.db.lock();
  return get_setting(*db, kActiveAccountSetting);
}

Result<std::vector<Account>> accounts_list(AppState& state) {
  auto db = state.db.lock();
  return list_accounts(*db);
}

Result<Account> accounts_set_active(AppState& state, std::string_view uuid) {
  auto db = state.db.lock();
  TRY(load_account(*db, uuid));
  TRY(set_setting(*db, kActiveAccountSetting, uuid));
  TRY(touch_account_last_used(*db, uuid, unix_now()));
  return load_account(*db, uuid);
}

Status accounts_remove(AppState& state, std::string_view uuid) {
  TRY(delete_secret(ms_refresh_secret_name(uuid)));
  TRY(delete_secret(mc_access_secret_name(uuid)));

  auto db = state.db.lock();
  TRY(delete_account_row(*db, uuid));
  auto active = TRY(get_setting(*db, kActiveAccountSetting));
  if (!active || *active != uuid) return {};
  auto next = TRY(last_used_account_uuid(*db));
  if (next) return set_setting(*db, kActiveAccountSetting, *next);
  return delete_setting(*db, kActiveAccountSetting);
}

}  // namespace qt
