/*
 * Serves the whole sign-in chain from one HTTP server and logs what arrives, so tests can check
 * results and the requests behind them. AuthWorld's constructor registers six paths and starts the
 * server. A request is logged, then answered from its path's queue or, if that is empty, by a
 * default success built from the world's own values. The test thread and the server's threads
 * share the queues and the log under one mutex. Replies have to be scripted before the step that
 * should receive them.
 */
#pragma once
// Loopback stand-ins for the Microsoft identity platform, Xbox Live, XSTS and
// the Minecraft services, all on one server (their paths do not overlap), and
// helpers to look into the Secret Service with secret-tool.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "state/endpoints.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

// One received request. The time of arrival lets a test measure the gaps between polls.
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

// The tag has to stay the first field, because the initialisers after it read it. Its 12
// characters make the uuid 4 + 12 + 16 = 32 digits long and the refresh token 5 + 12 + 2483 =
// 2500.
class AuthWorld {
 public:
  // Every token is unique to this world, so searches for them find nothing else.
  std::string tag = random::hex(6);
  std::string ms_access = "msat-" + tag;
  std::string refresh_token = "msrt-" + tag + std::string(2500 - 17, 'R');  // 2500 characters: three chunks
  std::string xbl_token = "xbl-" + tag;
  std::string xsts_token = "xsts-" + tag;
  std::string user_hash = "uhs-" + tag;
  std::string mc_access = "mcat-" + tag;
  std::string uuid = "0123" + tag + "89abcdef01234567";  // 32 hex digits
  std::string name = "Steve";

  // Scripted replies, taken in order; when a queue is empty the default applies.
  std::deque<Reply> device_replies, token_replies, xbox_replies, xsts_replies, login_replies, profile_replies;

  AuthWorld() {
    // Registers one handler for both POST and GET. The default is a function and not a finished
    // reply, so it is built per request and follows later changes to fields such as uuid or name.
    auto add = [this](const char* path, std::deque<Reply>* queue, std::function<Reply()> fallback) {
      srv_.http().Post(path, [=, this](const httplib::Request& req, httplib::Response& res) { serve(req, res, queue, fallback); });
      srv_.http().Get(path, [=, this](const httplib::Request& req, httplib::Response& res) { serve(req, res, queue, fallback); });
    };
    add("/consumers/oauth2/v2.0/devicecode", &device_replies, [this] { return Reply{200, device_json()}; });
    add("/consumers/oauth2/v2.0/token", &token_replies, [this] { return Reply{200, ms_token_json()}; });
    // The user hash here differs from the one in the XSTS reply, so a value taken from the wrong
    // reply can be told apart.
    add("/user/authenticate", &xbox_replies, [this] { return Reply{200, xbox_json(xbl_token, "xbl-uhs")}; });
    add("/xsts/authorize", &xsts_replies, [this] { return Reply{200, xbox_json(xsts_token, user_hash)}; });
    add("/authentication/login_with_xbox", &login_replies, [this] { return Reply{200, login_json(86400)}; });
    add("/minecraft/profile", &profile_replies, [this] { return Reply{200, profile_json()}; });
    srv_.start();
  }

  std::string device_json() const {
    return nlohmann::json{{"device_code", "dc-" + tag}, {"user_code", "ABCD-EFGH"},
                          {"verification_uri", "https://www.microsoft.com/link"}, {"expires_in", 900},
                          {"interval", 5}, {"message", "Go sign in"}}
        .dump();
  }
  std::string ms_token_json(bool with_refresh = true) const {
    nlohmann::json j{{"token_type", "bearer"}, {"scope", "XboxLive.signin"}, {"expires_in", 3600},
                     {"access_token", ms_access}};
    if (with_refresh) j["refresh_token"] = refresh_token;
    return j.dump();
  }
  // The inner braces make xui an array holding one object, which carries the user hash.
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
  Endpoints endpoints() const {
    Endpoints e;
    e.ms_login = e.xbox_user_auth = e.xsts = e.minecraft_services = base();
    return e;
  }
  nlohmann::json endpoints_json() const {
    return {{"msLogin", base()}, {"xboxUserAuth", base()}, {"xsts", base()}, {"minecraftServices", base()}};
  }

  // Returns copies made under the lock, so a test can index them while the server goes on adding
  // to the log.
  std::vector<Seen> seen(const std::string& path) {
    std::lock_guard lock(m_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.path == path) out.push_back(s);
    return out;
  }
  // Counts requests on the six registered paths; others do not reach serve() and are not logged.
  size_t requests() {
    std::lock_guard lock(m_);
    return seen_.size();
  }
  // Adds to the end of the queue, so replies left over from an earlier step are used up first.
  void script(std::deque<Reply>& queue, std::vector<Reply> replies) {
    std::lock_guard lock(m_);
    for (auto& r : replies) queue.push_back(std::move(r));
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res, std::deque<Reply>* queue,
             const std::function<Reply()>& fallback) {
    Reply r;
    {
      std::lock_guard lock(m_);
      // Logged before the reply is chosen, so requests answered with a scripted error count as
      // well.
      Seen s{req.path, req.body, {}, std::chrono::steady_clock::now()};
      // A header sent more than once keeps its last value.
      for (const auto& [k, v] : req.headers) s.headers[k] = v;
      seen_.push_back(std::move(s));
      if (!queue->empty()) {
        r = queue->front();
        queue->pop_front();
      } else {
        r = fallback();
      }
    }
    res.status = r.status;
    res.set_content(r.body, "application/json");
  }

  // These are declared before the server, so they are destroyed after it, as its handlers use
  // them.
  std::mutex m_;
  std::vector<Seen> seen_;
  MockServer srv_;
};

// ---- the Secret Service as other programs see it ---------------------------
struct ToolResult {
  int status = -1;
  std::string out;
};

// Collects standard output until the command closes it, then takes the exit code. The status is -1
// if the command could not be started or did not exit normally.
inline ToolResult run_tool(const std::string& cmd) {
  ToolResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string shell_quote(const std::string& s) {
  // Inside single quotes the shell leaves everything but the quote itself alone. A quote closes
  // the text, adds an escaped one and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The stored text of one item of our service, or none.
inline std::optional<std::string> keyring_lookup(const std::string& user) {
  auto r = run_tool("secret-tool lookup service QUARRYTIDE username " + shell_quote(user) + " 2>/dev/null");
  // A non-zero exit code is read as no such item; otherwise the text is returned exactly as
  // printed.
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// Writes an item directly, as a damaged or foreign entry would look.
inline void keyring_put(const std::string& user, const std::string& text) {
  auto r = run_tool("printf %s " + shell_quote(text) + " | secret-tool store --label=test service QUARRYTIDE username " +
                    shell_quote(user) + " 2>&1");
  // The status is that of secret-tool, the last command in the pipe. printf %s adds no line break,
  // so the item holds exactly the given text.
  ASSERT_EQ(r.status, 0) << r.out;
}

inline void keyring_clear(const std::string& user) {
  // The result is ignored, so clearing an item that is not there is no failure.
  run_tool("secret-tool clear service QUARRYTIDE username " + shell_quote(user) + " 2>/dev/null");
}

}  // namespace qt::test
