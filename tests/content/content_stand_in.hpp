#pragma once
// A loopback stand-in for Modrinth and CurseForge as the installation engine
// sees them: version lists, single versions, project records and the files
// themselves. Files can be told to fail, and every file request is counted;
// a hook runs inside a file request (to look at the world while a download
// is under way).

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

struct StandInFile {
  std::string bytes;
  int status = 200;
};

class ContentStandIn {
 public:
  ContentStandIn() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.start();
  }

  std::string base() const { return server_.base(); }
  std::string modrinth() const { return base() + "/mr"; }
  std::string curseforge() const { return base() + "/cf"; }
  std::string file_url(const std::string& name) const { return base() + "/files/" + name; }

  // A Modrinth project with a title; its versions are listed newest first.
  void project(const std::string& id, const std::string& title) {
    std::lock_guard lock(m_);
    projects_[id] = title;
  }
  // Adds a Modrinth version of a project and serves its file (named after
  // the version unless given).
  nlohmann::json& version(const std::string& project, const std::string& id, const std::string& number,
                          const std::string& bytes, const nlohmann::json& deps = nlohmann::json::array(),
                          std::optional<std::string> file_name = std::nullopt) {
    std::lock_guard lock(m_);
    std::string name = file_name.value_or(project + "-" + number + ".jar");
    const bool plain = !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    std::string served = plain ? name : id + ".bin";
    files_[served] = {bytes, 200};
    nlohmann::json v{{"id", id},
                     {"project_id", project},
                     {"name", project + " " + number},
                     {"version_number", number},
                     {"version_type", "release"},
                     {"date_published", "2024-01-0" + std::to_string(1 + versions_[project].size() % 9) + "T00:00:00Z"},
                     {"game_versions", {"1.21.1"}},
                     {"loaders", {"fabric"}},
                     {"dependencies", deps},
                     {"files",
                      {{{"url", file_url(served)},
                        {"filename", name},
                        {"primary", true},
                        {"size", bytes.size()},
                        {"hashes", {{"sha1", core::sha1_hex(bytes)}}}}}}};
    versions_[project].insert(versions_[project].begin(), v);
    by_id_[id] = v;
    return by_id_[id];
  }
  // Replaces the stored single version (and the list entry) after a change.
  void update_version(const nlohmann::json& v) {
    std::lock_guard lock(m_);
    by_id_[v["id"]] = v;
    for (auto& x : versions_[v["project_id"]])
      if (x["id"] == v["id"]) x = v;
  }
  void file(const std::string& name, std::string bytes, int status = 200) {
    std::lock_guard lock(m_);
    files_[name] = {std::move(bytes), status};
  }
  void fail_file(const std::string& name, int status) {
    std::lock_guard lock(m_);
    files_[name].status = status;
  }
  // A CurseForge mod and one of its files, answered as the API does.
  void curseforge(uint64_t mod, const std::string& name, const nlohmann::json& file) {
    std::lock_guard lock(m_);
    cf_mods_[mod] = name;
    cf_files_[std::to_string(mod) + "/" + std::to_string(file["id"].get<uint64_t>())] = file;
  }
  void on_file_request(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(m_);
    hook_ = std::move(hook);
  }

  int file_hits(const std::string& name) {
    std::lock_guard lock(m_);
    return hits_[name];
  }
  // The raw target (path and query as sent) of every file request, in order.
  std::vector<std::string> file_targets() {
    std::lock_guard lock(m_);
    return file_targets_;
  }
  int total_file_hits() {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& [k, v] : hits_) n += v;
    return n;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    const std::string& p = req.path;
    std::function<void(const std::string&)> hook;
    std::optional<StandInFile> file;
    std::string body;
    int status = 404;
    {
      std::lock_guard lock(m_);
      if (p.starts_with("/files/")) {
        std::string name = p.substr(7);
        ++hits_[name];
        file_targets_.push_back(req.target);
        if (auto it = files_.find(name); it != files_.end()) file = it->second;
        hook = hook_;
      } else if (p.starts_with("/mr/version/")) {
        if (auto it = by_id_.find(p.substr(12)); it != by_id_.end()) status = 200, body = it->second.dump();
      } else if (p.starts_with("/mr/project/")) {
        std::string rest = p.substr(12);
        auto slash = rest.find('/');
        std::string id = rest.substr(0, slash);
        if (slash != std::string::npos && rest.substr(slash) == "/version") {
          status = 200;
          body = (versions_.contains(id) ? nlohmann::json(versions_[id]) : nlohmann::json::array()).dump();
        } else if (slash == std::string::npos && projects_.contains(id)) {
          status = 200;
          body = nlohmann::json{{"id", id}, {"slug", id}, {"title", projects_[id]}, {"project_type", "mod"}, {"icon_url", "https://cdn.example/" + id + ".png"}}
                     .dump();
        }
      } else if (p.starts_with("/cf/mods/")) {
        std::string rest = p.substr(9);
        auto slash = rest.find("/files/");
        if (slash == std::string::npos) {
          uint64_t mod = std::stoull(rest);
          if (cf_mods_.contains(mod)) {
            status = 200;
            body = nlohmann::json{{"data", {{"id", mod}, {"name", cf_mods_[mod]}, {"slug", "mod-" + rest}}}}.dump();
          }
        } else {
          std::string key = rest.substr(0, slash) + "/" + rest.substr(slash + 7);
          if (auto it = cf_files_.find(key); it != cf_files_.end()) status = 200, body = nlohmann::json{{"data", it->second}}.dump();
        }
      }
    }
    if (file) {
      if (hook) hook(p.substr(7));
      res.status = file->status;
      res.set_content(file->status == 200 ? file->bytes : std::string("nope"), "application/octet-stream");
      return;
    }
    res.status = status;
    res.set_content(body, "application/json");
  }

  MockServer server_;
  std::mutex m_;
  std::map<std::string, std::string> projects_;
  std::map<std::string, std::vector<nlohmann::json>> versions_;
  std::map<std::string, nlohmann::json> by_id_;
  std::map<std::string, StandInFile> files_;
  std::map<std::string, int> hits_;
  std::vector<std::string> file_targets_;
  std::map<uint64_t, std::string> cf_mods_;
  std::map<std::string, nlohmann::json> cf_files_;
  std::function<void(const std::string&)> hook_;
};

// A required Modrinth dependency on a project (and optionally one version).
inline nlohmann::json required_dep(const std::string& project, std::optional<std::string> version = std::nullopt) {
  nlohmann::json d{{"project_id", project}, {"dependency_type", "required"}};
  if (version) d["version_id"] = *version;
  return d;
}

}  // namespace qt::test
