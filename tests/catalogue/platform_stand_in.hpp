#pragma once
// One loopback server standing in for Modrinth (/mr), CurseForge (/cf) and
// Hangar (/hg) for the version and changelog tests. Replies are set by path;
// every request's raw target (path and query as sent) and its API key header
// are recorded in order.

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

inline constexpr const char* kStandInKey = "cf-key-5ecret";

struct StandInReply {
  int status = 200;
  std::string body;
  std::string location;  // a redirect's target
};

class PlatformStandIn {
 public:
  TempHome home;
  std::unique_ptr<state::AppState> state = make_state(home);

  PlatformStandIn() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      StandInReply reply{404, ""};
      {
        std::lock_guard lock(m_);
        targets_.push_back(req.target);
        keys_.push_back(req.get_header_value("x-api-key"));
        std::optional<StandInReply> routed = route_ ? route_(req) : std::nullopt;
        if (routed) {
          reply = *routed;
        } else if (auto it = replies_.find(req.path); it != replies_.end()) {
          reply = it->second;
        }
      }
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      res.set_content(reply.body, "application/json");
    });
    server_.start();
    state->endpoints.modrinth = server_.base() + "/mr";
    state->endpoints.curseforge = server_.base() + "/cf";
    state->endpoints.hangar = server_.base() + "/hg";
    state->config.curseforge_api_key = kStandInKey;
  }

  // The reply for a path (without query).
  void on(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(m_);
    replies_[path] = {status, std::move(body)};
  }
  // A reply chosen from the whole request; none falls back to the paths.
  void route(std::function<std::optional<StandInReply>(const httplib::Request&)> fn) {
    std::lock_guard lock(m_);
    route_ = std::move(fn);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(m_);
    return targets_;
  }
  std::vector<std::string> keys() {
    std::lock_guard lock(m_);
    return keys_;
  }
  void forget_requests() {
    std::lock_guard lock(m_);
    targets_.clear();
    keys_.clear();
  }
  std::string base() const { return server_.base(); }

 private:
  MockServer server_;
  std::mutex m_;
  std::vector<std::string> targets_;
  std::vector<std::string> keys_;
  std::map<std::string, StandInReply> replies_;
  std::function<std::optional<StandInReply>(const httplib::Request&)> route_;
};

// A CurseForge file of mod 238222 with the given date and game version tags.
inline nlohmann::json cf_file(uint64_t id, const std::string& date, const std::vector<std::string>& tags) {
  return {{"id", id},
          {"modId", 238222},
          {"displayName", "file-" + std::to_string(id)},
          {"fileName", "file-" + std::to_string(id) + ".jar"},
          {"releaseType", 1},
          {"fileDate", date},
          {"downloadUrl", "https://edge.forgecdn.net/files/" + std::to_string(id) + ".jar"},
          {"gameVersions", tags}};
}

inline std::string cf_files_reply(const nlohmann::json& files) { return nlohmann::json{{"data", files}}.dump(); }

// A Hangar version for Paper with the given game versions.
inline nlohmann::json hangar_version(const std::string& name, const std::vector<std::string>& game_versions,
                                     const std::optional<std::string>& description = std::nullopt) {
  nlohmann::json v{{"name", name},
                   {"createdAt", "2024-01-01T00:00:00Z"},
                   {"channel", {{"name", "Release"}}},
                   {"downloads", {{"PAPER", {{"downloadUrl", "https://hangarcdn.papermc.io/" + name + ".jar"}}}}},
                   {"platformDependencies", {{"PAPER", game_versions}}}};
  if (description) v["description"] = *description;
  return v;
}

inline std::string hangar_page(uint64_t count, const nlohmann::json& versions) {
  return nlohmann::json{{"pagination", {{"count", count}, {"limit", 25}, {"offset", 0}}}, {"result", versions}}.dump();
}

}  // namespace qt::test
