#pragma once
// An application state in a fresh HOME, pointed at an AuthWorld, with the
// secrets of the accounts it touched removed again at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "support/auth_mocks.hpp"
#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "state/app_state.hpp"
#include "state/settings_store.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

struct AccountFixture {
  TempHome home;
  AuthWorld world;
  std::unique_ptr<state::AppState> state;
  std::vector<std::string> uuids;  // whose secrets to clear at the end

  AccountFixture() {
    auto s = state::AppState::create(home.data_dir(), home.config_dir());
    if (!s) throw std::runtime_error(s.error().display());
    state = std::move(*s);
    state->endpoints = world.endpoints();
    state->config.ms_client_id = "client-" + world.tag;
    uuids.push_back(world.uuid);
  }
  ~AccountFixture() {
    for (const auto& u : uuids) {
      (void)platform::delete_secret(accounts::ms_refresh_secret_name(u));
      (void)platform::delete_secret(accounts::mc_access_secret_name(u));
    }
  }

  auth::MinecraftLogin login(const std::string& uuid, int64_t expires_in = 86400) {
    if (std::find(uuids.begin(), uuids.end(), uuid) == uuids.end()) uuids.push_back(uuid);
    auth::MinecraftLogin l;
    l.uuid = uuid;
    l.name = "N-" + uuid.substr(0, 6);
    l.access_token = "mc-" + uuid;
    l.refresh_token = "rt-" + uuid;
    l.expires_at = core::unix_now() + expires_in;
    return l;
  }

  std::optional<std::string> active() {
    auto db = state->db.lock();
    return *state::get_setting(*db, "active_account");
  }
  void exec(const std::string& sql) {
    auto db = state->db.lock();
    ASSERT_TRUE(db->exec(sql)) << sql;
  }
  void set_expiry(const std::string& uuid, int64_t at) {
    exec("UPDATE accounts SET mc_token_expires_at = " + std::to_string(at) + " WHERE uuid = '" + uuid + "'");
  }
  // Every byte the database keeps on disk (main file and write-ahead log).
  std::string database_bytes() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(home.data_dir()))
      if (e.path().filename().string().starts_with("quarrytide.db")) all += read_file(e.path());
    return all;
  }
};

}  // namespace qt::test
