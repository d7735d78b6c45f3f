#include "accounts/accounts.hpp"

#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "state/settings.hpp"

namespace qt {

namespace {
constexpr std::string_view kActiveAccount = "active_account";
}

std::string ms_refresh_secret_name(std::string_view uuid) { return std::string(uuid) + ":ms_refresh"; }
std::string mc_access_secret_name(std::string_view uuid) { return std::string(uuid) + ":mc_access"; }

Result<Account> save_account(AppState& state, const auth::MinecraftLogin& login, bool make_active) {
  // The credential store is never used under the database lock.
  TRY(store_secret(ms_refresh_secret_name(login.uuid), login.refresh_token));
  TRY(store_secret(mc_access_secret_name(login.uuid), login.access_token));

  std::optional<std::string> skin_url;
  for (const auto& skin : login.skins)
    if (skin.state == "ACTIVE") {
      skin_url = skin.url;
      break;
    }

  auto db = state.db.lock();
  auto st = TRY(db->prepare(
      "INSERT INTO accounts (uuid, username, skin_url, mc_token_expires_at, added_at, demo)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
      "         ON CONFLICT(uuid) DO UPDATE SET\n"
      "             username = excluded.username,\n"
      "             skin_url = excluded.skin_url,\n"
      "             mc_token_expires_at = excluded.mc_token_expires_at,\n"
      "             demo = excluded.demo"));
  st.bind(1, login.uuid).bind(2, login.name).bind(3, skin_url).bind(4, login.expires_at).bind(5, unix_now());
  st.bind(6, login.demo);
  TRY(st.run());
  auto active = TRY(get_setting(*db, kActiveAccount));
  if (!active || make_active) TRY(set_setting(*db, kActiveAccount, login.uuid));
  return load_account(*db, login.uuid);
}

Result<std::optional<std::string>> active_account_uuid(AppState& state) {
  auto db = state.db.lock();
  return get_setting(*db, kActiveAccount);
}

Result<std::vector<Account>> accounts_list(AppState& state) {
  auto db = state.db.lock();
  auto active = TRY(get_setting(*db, kActiveAccount));
  auto st = TRY(db->prepare("SELECT * FROM accounts ORDER BY added_at ASC"));
  return account_rows_collect(st, active);
}

Result<Account> accounts_set_active(AppState& state, std::string_view uuid) {
  auto db = state.db.lock();
  TRY(load_account(*db, uuid));
  TRY(set_setting(*db, kActiveAccount, uuid));
  auto st = TRY(db->prepare("UPDATE accounts SET last_used_at = ?1 WHERE uuid = ?2"));
  st.bind(1, unix_now()).bind(2, uuid);
  TRY(st.run());
  return load_account(*db, uuid);
}

Status accounts_remove(AppState& state, std::string_view uuid) {
  TRY(delete_secret(ms_refresh_secret_name(uuid)));
  TRY(delete_secret(mc_access_secret_name(uuid)));

  auto db = state.db.lock();
  auto st = TRY(db->prepare("DELETE FROM accounts WHERE uuid = ?1"));
  st.bind(1, uuid);
  TRY(st.run());
  auto active = TRY(get_setting(*db, kActiveAccount));
  if (!active || *active != uuid) return {};
  auto next = TRY(last_used_account_uuid(*db));
  if (next) return set_setting(*db, kActiveAccount, *next);
  return clear_active_account(*db);
}

}  // namespace qt
