#pragma once
// Loopback stand-ins for the Microsoft identity platform, Xbox Live, XSTS and
// the Minecraft services, all on one server (their paths do not overlap). Used
// by the sign-in tests (scripted replies, recorded requests) and by the mock
// services program (a device code approved after a few polls).

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "state/endpoints.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

struct Seen {
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;
  std::chrono::steady_clock::time_point at;
};

struct Reply {
  int status = 200;
  std::string body;
};

class AuthWorld {
 public:
  // Every token is unique to this world, so searches for them find nothing else.
  std::string tag = core::random::hex(6);
  std::string ms_access = "msat-" + tag;
  std::string refresh_token = "msrt-" + tag + std::string(2500 - 17, 'R');  // 2500 characters: three chunks
  std::string xbl_token = "xbl-" + tag;
  std::string xsts_token = "xsts-" + tag;
  std::string user_hash = "uhs-" + tag;
  std::string mc_access = "mcat-" + tag;
  std::string uuid = "0123" + tag + "89abcdef01234567";  // 32 hex digits
  std::string name = "Steve";
  // What the device-code answer says, and how many polls of each new code are
  // answered "authorization_pending" before the sign-in counts as approved.
  std::string verification_uri = "https://www.microsoft.com/link";
  int interval = 5;
  unsigned pending_polls = 0;

  // Scripted replies, taken in order; when a queue is empty the default applies.
  std::deque<Reply> device_replies, token_replies, xbox_replies, xsts_replies, login_replies, profile_replies;

  AuthWorld() {
    auto add = [this](const char* path, std::deque<Reply>* queue, std::function<Reply(const httplib::Request&)> fallback) {
      srv_.http().Post(path, [=, this](const httplib::Request& req, httplib::Response& res) { serve(req, res, queue, fallback); });
      srv_.http().Get(path, [=, this](const httplib::Request& req, httplib::Response& res) { serve(req, res, queue, fallback); });
    };
    add("/consumers/oauth2/v2.0/devicecode", &device_replies, [this](const httplib::Request&) {
      polls_ = 0;
      return Reply{200, device_json()};
    });
    add("/consumers/oauth2/v2.0/token", &token_replies, [this](const httplib::Request& req) {
      // Only the device-code grant carries a device_code field; a refresh does not.
      bool device_grant = req.body.find("device_code=") != std::string::npos;
      if (device_grant && polls_++ < pending_polls)
        return Reply{400, R"({"error":"authorization_pending","error_description":"waiting"})"};
      return Reply{200, ms_token_json()};
    });
    add("/user/authenticate", &xbox_replies, [this](const httplib::Request&) { return Reply{200, xbox_json(xbl_token, "xbl-uhs")}; });
    add("/xsts/authorize", &xsts_replies, [this](const httplib::Request&) { return Reply{200, xbox_json(xsts_token, user_hash)}; });
    add("/authentication/login_with_xbox", &login_replies, [this](const httplib::Request&) { return Reply{200, login_json(86400)}; });
    add("/minecraft/profile", &profile_replies, [this](const httplib::Request&) { return Reply{200, profile_json()}; });
    srv_.start();
  }

  std::string device_json() const {
    return nlohmann::json{{"device_code", "dc-" + tag}, {"user_code", "ABCD-EFGH"},
                          {"verification_uri", verification_uri}, {"expires_in", 900},
                          {"interval", interval}, {"message", "Go sign in"}}
        .dump();
  }
  std::string ms_token_json(bool with_refresh = true) const {
    nlohmann::json j{{"token_type", "bearer"}, {"scope", "XboxLive.signin"}, {"expires_in", 3600},
                     {"access_token", ms_access}};
    if (with_refresh) j["refresh_token"] = refresh_token;
    return j.dump();
  }
  static std::string xbox_json(const std::string& token, const std::string& uhs) {
    return nlohmann::json{{"IssueInstant", "2024-01-01T00:00:00Z"}, {"Token", token},
                          {"DisplayClaims", {{"xui", {{{"uhs", uhs}}}}}}}
        .dump();
  }
  std::string login_json(long long expires_in) const {
    return nlohmann::json{{"username", "some-guid"}, {"roles", nlohmann::json::array()}, {"access_token", mc_access},
                          {"token_type", "Bearer"}, {"expires_in", expires_in}}
        .dump();
  }
  std::string profile_json() const {
    return nlohmann::json{{"id", uuid},
                          {"name", name},
                          {"skins",
                           {{{"id", "s1"}, {"state", "INACTIVE"}, {"url", "http://textures/old"}, {"variant", "CLASSIC"}},
                            {{"id", "s2"}, {"state", "ACTIVE"}, {"url", "http://textures/" + tag}, {"variant", "SLIM"}}}},
                          {"capes", {{{"id", "c1"}, {"state", "ACTIVE"}, {"url", "http://textures/cape"}, {"alias", "Migrator"}}}}}
        .dump();
  }

  std::string base() const { return srv_.base(); }
  state::Endpoints endpoints() const {
    state::Endpoints e;
    e.ms_login = e.xbox_user_auth = e.xsts = e.minecraft_services = base();
    return e;
  }
  nlohmann::json endpoints_json() const {
    return {{"msLogin", base()}, {"xboxUserAuth", base()}, {"xsts", base()}, {"minecraftServices", base()}};
  }

  std::vector<Seen> seen(const std::string& path) {
    std::lock_guard lock(m_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.path == path) out.push_back(s);
    return out;
  }
  size_t requests() {
    std::lock_guard lock(m_);
    return seen_.size();
  }
  void script(std::deque<Reply>& queue, std::vector<Reply> replies) {
    std::lock_guard lock(m_);
    for (auto& r : replies) queue.push_back(std::move(r));
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res, std::deque<Reply>* queue,
             const std::function<Reply(const httplib::Request&)>& fallback) {
    Reply r;
    {
      std::lock_guard lock(m_);
      Seen s{req.path, req.body, {}, std::chrono::steady_clock::now()};
      for (const auto& [k, v] : req.headers) s.headers[k] = v;
      seen_.push_back(std::move(s));
      if (!queue->empty()) {
        r = queue->front();
        queue->pop_front();
      } else {
        r = fallback(req);
      }
    }
    res.status = r.status;
    res.set_content(r.body, "application/json");
  }

  std::mutex m_;
  std::vector<Seen> seen_;
  unsigned polls_ = 0;
  MockServer srv_;
};

}  // namespace qt::test
