/*
 * Signs a user in with the OAuth device-code flow: auth_start_login fetches the codes, then
 * device_code_login polls the token endpoint and passes the tokens on to the Minecraft login. A
 * counter in the application state identifies the current attempt. Each new login or cancel raises
 * it, and a polling loop that finds another number than its own gives up, so the latest attempt
 * wins.
 */
#include "auth/device_code.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "auth/microsoft.hpp"
#include "auth/minecraft.hpp"
#include "auth/reply.hpp"

namespace qt::auth {

namespace {

// Waits and deadlines are capped far beyond any real code lifetime, so that
// the clock arithmetic cannot overflow.
constexpr uint64_t kMaxSeconds = 100ull * 365 * 24 * 3600;

// Wakes sleeping poll loops when the generation moves on, so a cancel takes
// effect at once instead of after the wait in progress.
std::mutex g_wait_mutex;
std::condition_variable g_wait_cv;

uint64_t next_generation(state::AppState& state) {
  // fetch_add returns the old value, so the added 1 makes this the caller's own number: 5 in the
  // counter yields 6.
  const uint64_t gen = state.login_generation.fetch_add(1) + 1;
  { std::lock_guard lock(g_wait_mutex); }
  // The brief lock just before is needed although it guards no data. A waiter holds the mutex from
  // testing the counter until it sleeps, so without it this notification could fall in between and
  // be lost for the whole wait.
  g_wait_cv.notify_all();
  return gen;
}

void wait_poll(const state::AppState& state, uint64_t generation, std::chrono::seconds wait) {
  std::unique_lock lock(g_wait_mutex);
  // The condition is tested before sleeping and after each wake-up, so a cancel that came earlier
  // returns at once and a spurious wake-up goes back to waiting.
  g_wait_cv.wait_for(lock, wait, [&] { return state.login_generation.load() != generation; });
}

constexpr const char* kExpiredText = "Der Code ist abgelaufen. Bitte starte die Anmeldung neu.";

// Polls the token endpoint until Microsoft hands out the tokens.
core::Result<MsToken> poll_for_token(state::AppState& state, uint64_t generation, const std::string& client_id,
                                     const std::string& device_code, uint64_t interval, uint64_t expires_in) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(expires_in, kMaxSeconds));
  // An interval of 0 becomes 1 second, so the loop cannot poll without pause.
  uint64_t wait = std::clamp<uint64_t>(interval, 1, kMaxSeconds);
  while (true) {
    wait_poll(state, generation, std::chrono::seconds(wait));
    if (state.login_generation.load() != generation) return core::fail(core::AppError::cancelled());
    // Checked after the wait, so no request is sent past the deadline. With an interval of 5 and a
    // lifetime of 12 seconds, and requests taking no time, it polls at 5 and 10 and gives up at
    // 15.
    if (std::chrono::steady_clock::now() >= deadline) return core::fail(core::AppError::auth(kExpiredText));
    auto resp = TRY(post_ms_form(state, kTokenPath,
                                 {{"grant_type", std::string(kDeviceCodeGrant)},
                                  {"client_id", client_id},
                                  {"device_code", device_code}}));
    if (resp.ok()) return decode_reply<MsToken>(resp.body);
    const auto err = parse_oauth_error(resp.body);
    if (err.error == "authorization_pending") continue;
    if (err.error == "slow_down") {
      // The longer wait holds for all later polls, and repeated replies add up: 5, 10, 15 seconds.
      wait = std::min(wait + 5, kMaxSeconds);
      continue;
    }
    if (err.error == "expired_token") return core::fail(core::AppError::auth(kExpiredText));
    if (err.error == "authorization_declined") return core::fail(core::AppError::auth("Die Anmeldung wurde abgelehnt."));
    return core::fail(core::AppError::auth("Microsoft-Anmeldung fehlgeschlagen: " + oauth_error_text(err)));
  }
}

}  // namespace

// Used for reading the server's reply, with its snake_case names; serialize writes the same five
// fields in camelCase. A new field has to be added to both.
const core::json::Record<DeviceCode>& DeviceCode::json_record() {
  static const core::json::Record<DeviceCode> r{"DeviceCodeResponse",
                                          {
                                              core::json::required("device_code", &DeviceCode::device_code),
                                              core::json::required("user_code", &DeviceCode::user_code),
                                              core::json::required("verification_uri", &DeviceCode::verification_uri),
                                              core::json::required("expires_in", &DeviceCode::expires_in),
                                              core::json::required("interval", &DeviceCode::interval),
                                          }};
  return r;
}

core::json::ordered DeviceCode::serialize() const {
  core::json::ordered j;
  j["deviceCode"] = device_code;
  j["userCode"] = user_code;
  j["verificationUri"] = verification_uri;
  j["expiresIn"] = expires_in;
  j["interval"] = interval;
  return j;
}

// Leaves the generation alone, so a loop already polling goes on until device_code_login or a
// cancel follows.
core::Result<DeviceCode> auth_start_login(const state::AppState& state) {
  const auto client_id = TRY(require_client_id(state));
  auto resp = TRY(post_ms_form(state, kDeviceCodePath, {{"client_id", client_id}, {"scope", std::string(kMsScope)}}));
  if (!resp.ok())
    return core::fail(core::AppError::auth("Microsoft-Anmeldung konnte nicht gestartet werden: " +
                                           oauth_error_text(parse_oauth_error(resp.body))));
  return decode_reply<DeviceCode>(resp.body);
}

core::Result<MinecraftLogin> device_code_login(state::AppState& state, const std::string& device_code, uint64_t interval,
                                               uint64_t expires_in) {
  // First of all, so that even a call that fails at once ends an older loop.
  const uint64_t generation = next_generation(state);
  const auto client_id = TRY(require_client_id(state));
  auto token = TRY(poll_for_token(state, generation, client_id, device_code, interval, expires_in));
  // No earlier refresh token exists at a first sign-in, so none is passed, unlike in
  // refresh_account.
  return login_minecraft(*state.http, state.endpoints, token, std::nullopt);
}

// With no loop running this only raises the counter; a later login takes a higher number of its
// own and is not affected.
void auth_cancel_login(state::AppState& state) { next_generation(state); }

}  // namespace qt::auth
