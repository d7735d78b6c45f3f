#pragma once
// A loopback stand-in for a content platform's API: each path answers a set
// status and body, and every request is recorded with its raw target (path
// and query as sent) and headers, so tests can check query order and encoding.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/mock_server.hpp"

namespace qt::test {

struct SeenRequest {
  std::string path;
  std::string target;  // path with the raw query
  std::multimap<std::string, std::string> params;
  std::map<std::string, std::string> headers;  // names as sent
};

class PlatformHost {
 public:
  PlatformHost() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_);
      SeenRequest seen{req.path, req.target, {req.params.begin(), req.params.end()}, {}};
      for (const auto& [k, v] : req.headers) seen.headers[k] = v;
      seen_.push_back(std::move(seen));
      auto it = answers_.find(req.path);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    server_.start();
  }

  std::string base() const { return server_.base(); }
  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(m_);
    answers_[path] = {status, std::move(body)};
  }
  // The length of the body a path answers (0 when it answers nothing).
  size_t answer_size(const std::string& path) const {
    std::lock_guard lock(m_);
    auto it = answers_.find(path);
    return it == answers_.end() ? 0 : it->second.second.size();
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(m_);
    return seen_;
  }
  size_t count(const std::string& path) const {
    std::lock_guard lock(m_);
    size_t n = 0;
    for (const auto& s : seen_) n += s.path == path;
    return n;
  }
  void clear() {
    std::lock_guard lock(m_);
    seen_.clear();
  }

 private:
  MockServer server_;
  mutable std::mutex m_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<SeenRequest> seen_;
};

// The raw query of a target ("" when it has none).
inline std::string raw_query(const std::string& target) {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The keys of a raw query in the order sent.
inline std::vector<std::string> query_keys(const std::string& target) {
  std::vector<std::string> out;
  std::string q = raw_query(target);
  size_t start = 0;
  while (start < q.size()) {
    size_t end = q.find('&', start);
    if (end == std::string::npos) end = q.size();
    std::string pair = q.substr(start, end - start);
    out.push_back(pair.substr(0, pair.find('=')));
    start = end + 1;
  }
  return out;
}

}  // namespace qt::test
