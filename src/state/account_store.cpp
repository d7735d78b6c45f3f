/*
 * Reads and writes the accounts table through prepared statements on a database the caller passes
 * in. Which account is active is not taken from the row: the reading functions fetch the active
 * account setting first and compare it with each uuid.
 */
#include "state/account_store.hpp"

#include "state/settings_store.hpp"

namespace qt::state {

namespace {

// One row of "SELECT * FROM accounts ..."; `active_uuid` is the active account setting.
core::Result<Account> account_from_row(const Stmt& row, const std::optional<std::string>& active_uuid) {
  Account a;
  a.uuid = TRY(row.text("uuid"));
  a.username = TRY(row.text("username"));
  a.skin_url = TRY(row.opt_text("skin_url"));
  a.mc_token_expires_at = TRY(row.i64("mc_token_expires_at"));
  a.added_at = TRY(row.i64("added_at"));
  a.last_used_at = TRY(row.opt_i64("last_used_at"));
  a.demo = TRY(row.i64("demo")) != 0;
  // Without the setting, or when it names another uuid, the account is inactive.
  a.active = active_uuid && *active_uuid == a.uuid;
  return a;
}

}  // namespace

core::Result<std::vector<Account>> list_accounts(Db& db) {
  // Read once before the loop, so all rows are compared with the same value.
  auto active = TRY(get_setting(db, kActiveAccountSetting));
  auto st = TRY(db.prepare("SELECT * FROM accounts ORDER BY added_at ASC"));
  std::vector<Account> out;
  while (TRY(st.step())) out.push_back(TRY(account_from_row(st, active)));
  return out;
}

core::Result<Account> load_account(Db& db, std::string_view uuid) {
  auto active = TRY(get_setting(db, kActiveAccountSetting));
  auto st = TRY(db.prepare("SELECT * FROM accounts WHERE uuid = ?1"));
  st.bind(1, uuid);
  if (!TRY(st.step())) return core::fail(core::AppError::not_found("Konto nicht gefunden."));
  return account_from_row(st, active);
}

// An account never used ranks by when it was added: one added at 200 and never used comes before
// one last used at 100. An empty table gives an empty optional, not an error.
core::Result<std::optional<std::string>> last_used_account_uuid(Db& db) {
  auto st = TRY(db.prepare("SELECT uuid FROM accounts ORDER BY COALESCE(last_used_at, added_at) DESC LIMIT 1"));
  if (!TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(st.text("uuid")));
}

// For a known uuid the update leaves added_at and last_used_at as they are; the bound added_at
// counts only for a new row. An empty skin_url does overwrite the stored one, and a.active is not
// written.
core::Status upsert_account(Db& db, const Account& a) {
  auto st = TRY(db.prepare(
      "INSERT INTO accounts (uuid, username, skin_url, mc_token_expires_at, added_at, demo)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
      "         ON CONFLICT(uuid) DO UPDATE SET\n"
      "             username = excluded.username,\n"
      "             skin_url = excluded.skin_url,\n"
      "             mc_token_expires_at = excluded.mc_token_expires_at,\n"
      "             demo = excluded.demo"));
  st.bind(1, a.uuid).bind(2, a.username).bind(3, a.skin_url).bind(4, a.mc_token_expires_at).bind(5, a.added_at);
  st.bind(6, a.demo);
  return st.run();
}

// An empty url stores NULL. A uuid without a row changes nothing, which SQL does not treat as an
// error.
core::Status set_account_skin_url(Db& db, std::string_view uuid, const std::optional<std::string>& url) {
  auto st = TRY(db.prepare("UPDATE accounts SET skin_url = ?1 WHERE uuid = ?2"));
  st.bind(1, url).bind(2, uuid);
  return st.run();
}

// The time written here decides the order in last_used_account_uuid.
core::Status touch_account_last_used(Db& db, std::string_view uuid, int64_t at) {
  auto st = TRY(db.prepare("UPDATE accounts SET last_used_at = ?1 WHERE uuid = ?2"));
  st.bind(1, at).bind(2, uuid);
  return st.run();
}

// Removes only the row; the active account setting is left as it is.
core::Status delete_account_row(Db& db, std::string_view uuid) {
  auto st = TRY(db.prepare("DELETE FROM accounts WHERE uuid = ?1"));
  st.bind(1, uuid);
  return st.run();
}

}  // namespace qt::state
