#pragma once
// The one application state that every command reaches.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/json.hpp"
#include "net/http.hpp"
#include "runtime/locked.hpp"
#include "runtime/stop_signal.hpp"
#include "state/config.hpp"
#include "state/db.hpp"
#include "state/endpoints.hpp"

namespace qt::content {
struct BlockedBatch;
}

namespace qt::state {

using BusyMap = std::unordered_map<std::string, std::shared_ptr<runtime::StopSignal>>;

struct CacheEntry {
  std::chrono::steady_clock::time_point stored;
  nlohmann::json value;
};
using ApiCache = std::unordered_map<std::string, CacheEntry>;

// Files a platform withholds, waiting to be fetched by hand.
using BlockedMap = std::map<std::string, std::shared_ptr<content::BlockedBatch>>;

// Content files being placed by an installation: (instance id, path relative
// to the game directory). A scan keeps their rows although the file is not
// there yet. See catalogue::PlacingMark.
using PlacingSet = std::multiset<std::pair<std::string, std::string>>;

struct AppState {
  std::unique_ptr<net::HttpClient> http;
  AppConfig config;
  std::filesystem::path data_dir;
  Endpoints endpoints;
  // The folder of the application's resource files; none: not determined.
  std::optional<std::filesystem::path> resource_dir;
  runtime::Locked<BusyMap> busy;
  runtime::Locked<ApiCache> api_cache;
  runtime::Locked<BlockedMap> blocked;
  runtime::Locked<Db> db;
  runtime::Locked<PlacingSet> placing;
  std::atomic<uint64_t> login_generation{0};
  // Installations run one after another; held across their waits.
  std::mutex install_lock;
  std::atomic<bool> blocked_watcher_started{false};

  AppState(std::unique_ptr<net::HttpClient> h, AppConfig c, std::filesystem::path d, Db database)
      : http(std::move(h)), config(std::move(c)), data_dir(std::move(d)), db(std::move(database)) {}

  // Builds the state: folders, config.json, database, HTTPS client, in that order.
  static core::Result<std::unique_ptr<AppState>> create(const std::filesystem::path& data_dir,
                                                        const std::filesystem::path& config_dir);
};

}  // namespace qt::state
