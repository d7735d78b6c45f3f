#pragma once
// A loopback stand-in for a content platform's API: canned replies by path,
// and a log of every request it saw (method, raw target, decoded path,
// query, headers, body), in arrival order.

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/instances_support.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

class PlatformMock {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string location;  // a redirect's target
  };
  struct Seen {
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::string path;    // decoded
    std::multimap<std::string, std::string> params;
    httplib::Headers headers;
    std::string body;
  };

  PlatformMock() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Seen seen{req.method, req.target, req.path, {req.params.begin(), req.params.end()}, req.headers, req.body};
      std::function<Reply(const Seen&)> reply;
      {
        std::lock_guard lock(m_);
        seen_.push_back(seen);
        auto it = replies_.find(req.path);
        if (it != replies_.end()) reply = it->second;
      }
      // Replies are made outside the lock: one may wait for another request.
      Reply r = reply ? reply(seen) : Reply{404, ""};
      res.status = r.status;
      res.set_content(r.body, "application/json");
      if (!r.location.empty()) res.set_header("Location", r.location);
    };
    server_.http().Get(".*", handle);
    server_.http().Post(".*", handle);
    server_.start();
  }

  // Answers requests for this (decoded) path; unknown paths get 404.
  void on(const std::string& path, std::string body, int status = 200) {
    on(path, [r = Reply{status, std::move(body)}](const Seen&) { return r; });
  }
  // Answers with whatever the function makes of the request.
  void on(const std::string& path, std::function<Reply(const Seen&)> reply) {
    std::lock_guard lock(m_);
    replies_[path] = std::move(reply);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(m_);
    return seen_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.path);
    return out;
  }
  std::string base() const { return server_.base(); }

 private:
  MockServer server_;
  mutable std::mutex m_;
  std::map<std::string, std::function<Reply(const Seen&)>> replies_;
  std::vector<Seen> seen_;
};

// An application state whose three platforms are one PlatformMock: Modrinth
// below /modrinth/v2 (its version 3 API below /modrinth/v3), CurseForge below
// /cf/v1 (with an API key configured) and Hangar below /hangar/v1.
class PlatformStateTest : public InstanceStateTest {
 protected:
  static constexpr const char* kApiKey = "test-key-0123456789";
  void SetUp() override {
    InstanceStateTest::SetUp();
    point_at(mock);
    state->config.curseforge_api_key = kApiKey;
  }
  // Points the three platforms at another stand-in.
  void point_at(const PlatformMock& m) {
    state->endpoints.modrinth = m.base() + "/modrinth/v2";
    state->endpoints.curseforge = m.base() + "/cf/v1";
    state->endpoints.hangar = m.base() + "/hangar/v1";
  }
  PlatformMock mock;
};

}  // namespace qt::test
