#include "state/account_row.hpp"

#include "state/settings.hpp"

namespace qt {

Result<Account> Account::from_row(const Stmt& row, const std::optional<std::string>& active_uuid) {
  Account a;
  a.uuid = TRY(row.text("uuid"));
  a.username = TRY(row.text("username"));
  a.skin_url = TRY(row.opt_text("skin_url"));
  a.mc_token_expires_at = TRY(row.i64("mc_token_expires_at"));
  a.added_at = TRY(row.i64("added_at"));
  a.last_used_at = TRY(row.opt_i64("last_used_at"));
  a.demo = TRY(row.i64("demo")) != 0;
  a.active = active_uuid && *active_uuid == a.uuid;
  return a;
}

json::ordered Account::serialize() const {
  json::ordered j;
  j["uuid"] = uuid;
  j["username"] = username;
  j["skinUrl"] = json::or_null(skin_url);
  j["mcTokenExpiresAt"] = mc_token_expires_at;
  j["addedAt"] = added_at;
  j["lastUsedAt"] = json::or_null(last_used_at);
  j["active"] = active;
  j["demo"] = demo;
  return j;
}

Result<Account> load_account(Db& db, std::string_view uuid) {
  auto active = TRY(get_setting(db, "active_account"));
  auto st = TRY(db.prepare("SELECT * FROM accounts WHERE uuid = ?1"));
  st.bind(1, uuid);
  if (!TRY(st.step())) return fail(AppError::not_found("Konto nicht gefunden."));
  return Account::from_row(st, active);
}

Result<std::optional<std::string>> last_used_account_uuid(Db& db) {
  auto st = TRY(db.prepare("SELECT uuid FROM accounts ORDER BY COALESCE(last_used_at, added_at) DESC LIMIT 1"));
  if (!TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(st.text_at(0)));
}

Result<std::vector<Account>> account_rows_collect(Stmt& st, const std::optional<std::string>& active_uuid) {
  std::vector<Account> out;
  while (TRY(st.step())) out.push_back(TRY(Account::from_row(st, active_uuid)));
  return out;
}

}  // namespace qt
