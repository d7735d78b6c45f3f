/*
 * Runs the device-code login to its end and saves the result as the active account; a failed or
 * cancelled login returns before anything is stored.
 */
#include "accounts/sign_in.hpp"

#include "accounts/accounts.hpp"
#include "auth/device_code.hpp"

namespace qt::accounts {

core::Result<state::Account> finish_device_code_sign_in(state::AppState& state, const std::string& device_code, uint64_t interval,
                                                        uint64_t expires_in) {
  auto login = TRY(auth::device_code_login(state, device_code, interval, expires_in));
  return save_account(state, login, /*make_active*/ true);
}

}  // namespace qt::accounts
