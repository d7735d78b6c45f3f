#pragma once
// A loopback stand-in for the requests of the update check: Modrinth's hash
// lookups and batched projects (/mr) and CurseForge's batched mods (/cf).
// Each path answers through a handler set by the test (404 when none); every
// request is recorded with its method, path, raw target, body and API key.

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

inline constexpr const char* kUpdateKey = "cf-update-k3y";

struct HostReply {
  int status = 200;
  std::string body;
};

struct HostRequest {
  std::string method;
  std::string path;
  std::string target;
  std::string body;
  std::string api_key;
};

class UpdateStandIn {
 public:
  using Handler = std::function<HostReply(const HostRequest&)>;

  TempHome home;
  std::unique_ptr<state::AppState> state = make_state(home);

  UpdateStandIn() {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      HostRequest seen{req.method, req.path, req.target, req.body, req.get_header_value("x-api-key")};
      Handler handler;
      {
        std::lock_guard lock(m_);
        seen_.push_back(seen);
        if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
      }
      HostReply reply = handler ? handler(seen) : HostReply{404, ""};
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
    };
    server_.http().Get(".*", serve);
    server_.http().Post(".*", serve);
    server_.start();
    state->endpoints.modrinth = base() + "/mr";
    state->endpoints.curseforge = base() + "/cf";
    state->endpoints.hangar = base() + "/hg";
    state->config.curseforge_api_key = kUpdateKey;
  }

  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(m_);
    handlers_[path] = std::move(handler);
  }
  void on(const std::string& path, int status, std::string body) {
    on(path, [status, body = std::move(body)](const HostRequest&) { return HostReply{status, body}; });
  }
  std::vector<HostRequest> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : seen()) out.push_back(r.path);
    return out;
  }
  void forget() {
    std::lock_guard lock(m_);
    seen_.clear();
  }
  std::string base() const { return server_.base(); }

 private:
  MockServer server_;
  std::mutex m_;
  std::vector<HostRequest> seen_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace qt::test
