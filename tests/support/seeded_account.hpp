#pragma once
// A signed-in account for tests that start the game: the row and its secrets
// stored as a finished sign-in stores them, before the driver starts; the
// secrets leave the credential store again at the end.
//
//   test::SeededAccount account;
//   ASSERT_TRUE(account.seed(home)) << …;

#include <filesystem>
#include <string>

#include "accounts/accounts.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

class SeededAccount {
 public:
  std::string uuid = core::random::hex(16);
  std::string name = "Stand_In";
  std::string token = "mc-access-" + core::random::hex(24);

  SeededAccount() = default;
  SeededAccount(const SeededAccount&) = delete;
  SeededAccount& operator=(const SeededAccount&) = delete;
  ~SeededAccount() {
    if (!seeded_) return;
    (void)platform::delete_secret(accounts::ms_refresh_secret_name(uuid));
    (void)platform::delete_secret(accounts::mc_access_secret_name(uuid));
  }

  // Stores the account as the active one in the home's data folder.
  core::Status seed(const TempHome& home) {
    auto state = TRY(state::AppState::create(home.data_dir(), home.config_dir()));
    auth::MinecraftLogin login;
    login.uuid = uuid;
    login.name = name;
    login.access_token = token;
    login.refresh_token = "ms-refresh-" + core::random::hex(8);
    login.expires_at = core::unix_now() + 86400;
    seeded_ = true;
    TRY(accounts::save_account(*state, login, true));
    return {};
  }

 private:
  bool seeded_ = false;
};

}  // namespace qt::test
