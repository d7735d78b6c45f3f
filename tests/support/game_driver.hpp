#pragma once
// Tests that start the game through the headless driver: a temporary home
// with one signed-in account (its row and secrets stored as a finished
// sign-in leaves them), the driver pointed at the home's endpoints file, and
// the events of the games it starts. A test writes endpoints_file() before
// start().

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounts.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "platform/secret_store.hpp"
#include "support/driver_process.hpp"
#include "support/seeded_account.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

class GameDriverTest : public testing::Test {
 protected:
  using json = nlohmann::json;

  TempHome home;
  std::unique_ptr<DriverProcess> driver;
  SeededAccount account;  // its secrets leave the credential store with the fixture
  const std::string& uuid = account.uuid;
  const std::string& token = account.token;
  bool finished = false;

  void TearDown() override {
    if (driver && !finished) driver->finish();
  }

  std::filesystem::path endpoints_file() const { return home.root() / "endpoints.json"; }

  // Stores the account (row and secrets) as a finished sign-in does.
  bool seed_account() {
    auto seeded = account.seed(home);
    if (!seeded) std::fprintf(stderr, "seed: %s\n", seeded.error().display().c_str());
    return seeded.has_value();
  }
  int finish() {
    finished = true;
    return driver->finish(std::chrono::seconds(60));
  }
  void start() {
    finished = false;
    driver = std::make_unique<DriverProcess>(home.env(), std::vector<std::string>{"--endpoints", endpoints_file().string()});
  }

  // Pumps the driver until an event matches (or the time is up).
  bool wait_event(const std::function<bool(const json&)>& match, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : driver->events())
        if (match(e)) return true;
      driver->call("instance_busy");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  size_t count_states(const std::string& id, const std::string& state) {
    size_t n = 0;
    for (const auto& e : driver->events())
      if (e["event"] == "game-state" && e["payload"]["instanceId"] == id && e["payload"]["state"] == state) ++n;
    return n;
  }
  bool wait_stopped(const std::string& id, size_t nth = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (count_states(id, "stopped") >= nth) return true;
      driver->call("instance_busy");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<json> events_of(const std::string& id, const std::string& name) {
    std::vector<json> out;
    for (const auto& e : driver->events())
      if (e["event"] == name && e["payload"]["instanceId"] == id) out.push_back(e["payload"]);
    return out;
  }
};

}  // namespace qt::test
