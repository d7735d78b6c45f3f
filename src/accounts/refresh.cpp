/*
 * Decides whether a stored Minecraft token can still be used and renews it when it cannot. Callers
 * go through load_with_fresh_token, which yields the account and, only if fresh, its token;
 * otherwise refresh_account redeems the refresh token, repeats the Minecraft login and stores the
 * result through save_account. The database lock is not held here during credential-store or
 * network calls.
 */
#include "accounts/refresh.hpp"

#include "accounts/accounts.hpp"
#include "auth/microsoft.hpp"
#include "auth/minecraft.hpp"
#include "auth/reply.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "platform/secret_store.hpp"

namespace qt::accounts {

bool token_is_fresh(int64_t expires_at, int64_t now) {
  int64_t left = 0;
  // A difference past the range of the clock: far ahead is fresh, far behind is not.
  if (__builtin_sub_overflow(expires_at, now, &left)) return expires_at > 0;
  // The margin itself is already too little: expiry 1000 at now 700 leaves 300 and is refreshed,
  // while at 699 the remaining 301 still count as fresh.
  return left > kTokenRefreshMargin;
}

namespace {

// The stored account, with its access token while that needs no refresh.
core::Result<std::pair<state::Account, std::optional<std::string>>> load_with_fresh_token(state::AppState& state, std::string_view uuid) {
  // The lambda limits the lock to the row read, so it is released before the credential store is
  // asked.
  state::Account account = TRY([&]() -> core::Result<state::Account> {
    auto db = state.db.lock();
    return state::load_account(*db, uuid);
  }());
  auto token = TRY(platform::load_secret(mc_access_secret_name(uuid)));
  // Dropping a stale token leaves callers one test: an empty optional means refresh, whether the
  // token was missing or too old.
  if (token && !token_is_fresh(account.mc_token_expires_at, core::unix_now())) token.reset();
  return std::pair{std::move(account), std::move(token)};
}

}  // namespace

core::Result<std::pair<state::Account, std::string>> get_minecraft_token(state::AppState& state, std::string_view uuid) {
  auto [account, token] = TRY(load_with_fresh_token(state, uuid));
  if (!token) {
    account = TRY(refresh_account(state, uuid));
    // refresh_account returns only the account, so the new token is read back from the store,
    // where save_account has just put it.
    token = TRY(platform::load_secret(mc_access_secret_name(uuid)));
  }
  if (!token) return core::fail(core::AppError::auth("Kein gültiges Minecraft-Token gefunden. Bitte erneut anmelden."));
  return std::pair{std::move(account), std::move(*token)};
}

core::Result<state::Account> refresh_account_if_expired(state::AppState& state, std::string_view uuid) {
  auto [account, token] = TRY(load_with_fresh_token(state, uuid));
  // A structured binding is not moved implicitly on return, hence the explicit move.
  if (token) return std::move(account);
  return refresh_account(state, uuid);
}

core::Result<state::Account> refresh_account(state::AppState& state, std::string_view uuid) {
  auto refresh_token = TRY(platform::load_secret(ms_refresh_secret_name(uuid)));
  if (!refresh_token)
    return core::fail(core::AppError::auth("Für dieses Konto ist kein Login gespeichert. Bitte erneut anmelden."));
  const auto client_id = TRY(auth::require_client_id(state));
  auto resp = TRY(auth::post_ms_form(state, auth::kTokenPath,
                                     {{"grant_type", "refresh_token"},
                                      {"client_id", client_id},
                                      {"refresh_token", *refresh_token},
                                      {"scope", std::string(auth::kMsScope)}}));
  if (!resp.ok()) {
    const auto err = auth::parse_oauth_error(resp.body);
    // invalid_grant means the refresh token is no longer accepted, so only a new sign-in helps;
    // other errors are reported with their own text.
    if (err.error == "invalid_grant")
      return core::fail(core::AppError::auth("Die Microsoft-Sitzung ist abgelaufen. Bitte melde dich erneut an."));
    return core::fail(core::AppError::auth("Token-Erneuerung fehlgeschlagen: " + auth::oauth_error_text(err)));
  }
  auto token = TRY(auth::decode_reply<auth::MsToken>(resp.body));
  // The redeemed refresh token goes along because an OAuth refresh reply may leave out a new one.
  auto login = TRY(auth::login_minecraft(*state.http, state.endpoints, token, refresh_token));
  // Must come before saving: save_account files secrets and row under login.uuid and would
  // otherwise write to a different account.
  if (login.uuid != uuid) return core::fail(core::AppError::auth("Das erneuerte Login gehört zu einem anderen Minecraft-Konto."));
  return save_account(state, login, /*make_active*/ false);
}

void refresh_active_account_task(state::AppState& state) {
  // TRY returns from the enclosing function, so the steps sit in a lambda that returns a Status,
  // and this void task can log any failure in one place.
  auto run = [&]() -> core::Status {
    auto active = TRY(active_account_uuid(state));
    if (!active) return {};
    TRY(refresh_account_if_expired(state, *active));
    return {};
  };
  if (auto r = run(); !r)
    core::log::warn("quarrytide_lib", "Hintergrund-Refresh des aktiven Kontos fehlgeschlagen: {}", r.error().display());
}

}  // namespace qt::accounts
