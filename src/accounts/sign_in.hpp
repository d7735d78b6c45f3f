#pragma once
// Adding an account: the device-code sign-in (auth/device_code.hpp), then
// the account stored as the active one.

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "state/account_row.hpp"
#include "state/app_state.hpp"

namespace qt::accounts {

// Polls until the sign-in ends, then stores the account and makes it active.
core::Result<state::Account> finish_device_code_sign_in(state::AppState& state, const std::string& device_code, uint64_t interval,
                                                        uint64_t expires_in);

}  // namespace qt::accounts
