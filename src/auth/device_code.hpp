#pragma once
// Signing in through the device authorization grant: the front end shows
// the user code, the user signs in on any device, and the back end polls the
// token endpoint until Microsoft hands out the tokens. Between the calls the
// back end keeps nothing but the login generation counter, which ends every
// poll loop but the newest one. Storing the account is accounts/sign_in.hpp's.

#include <cstdint>
#include <string>

#include "auth/minecraft.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "state/app_state.hpp"

namespace qt::auth {

inline constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

// The reply of the device authorization endpoint (all five members required),
// handed on to the front end as auth_start_login's result.
struct DeviceCode {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  uint64_t expires_in = 0;
  uint64_t interval = 0;
  static const core::json::Record<DeviceCode>& json_record();
  core::json::ordered serialize() const;
};

core::Result<DeviceCode> auth_start_login(const state::AppState& state);
// Polls until the sign-in ends, then runs the Xbox Live, XSTS and Minecraft
// chain with the tokens. Stores nothing.
core::Result<MinecraftLogin> device_code_login(state::AppState& state, const std::string& device_code, uint64_t interval,
                                               uint64_t expires_in);
// Ends a pending device_code_login as cancelled.
void auth_cancel_login(state::AppState& state);

}  // namespace qt::auth
