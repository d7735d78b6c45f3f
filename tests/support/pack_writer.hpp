#pragma once
// Modpack archives for tests, laid out as the platforms write them:
//
//   .mrpack     modrinth.index.json at the root ({formatVersion, game,
//               versionId, name, files, dependencies}, as the real indexes
//               order them), then "overrides/..." and "client-overrides/...";
//   CurseForge  manifest.json at the root ({minecraft {version, modLoaders},
//               manifestType, manifestVersion, name, version, author, files
//               [{projectID, fileID, required}], overrides}), then the
//               overrides folder.
//
// PackHost serves the files an index points to, and JSON answers for the
// platform requests a test names, on one loopback server; it counts the
// requests and how many were in flight at once.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/mirror.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

struct MrpackSpec {
  std::string name = "Test Pack";
  std::optional<std::string> version_id = "1.0.0";
  std::map<std::string, std::string> dependencies = {{"minecraft", "1.21.11"}};
  nlohmann::json files = nlohmann::json::array();
  std::vector<ArchiveItem> entries;  // overrides and anything else, as archive entries
};

// One element of "files": sha1 and sha512 of `content`, env client and
// server "required", the download addresses, the file size.
nlohmann::json mrpack_file(const std::string& path, const std::string& content, std::vector<std::string> downloads);

std::string mrpack_index_json(const MrpackSpec& spec);
std::string make_mrpack(const MrpackSpec& spec);

struct CfPackFile {
  uint64_t project_id = 0;
  uint64_t file_id = 0;
  bool required = true;
};

struct CfPackSpec {
  std::string name = "Curse Pack";
  std::optional<std::string> version = "2.0";
  std::string mc_version = "1.21.11";
  std::vector<std::pair<std::string, bool>> loaders;  // {id, primary}
  std::vector<CfPackFile> files;
  std::optional<std::string> overrides = "overrides";
  std::vector<ArchiveItem> entries;
};

std::string curseforge_manifest_json(const CfPackSpec& spec);
std::string make_curseforge_pack(const CfPackSpec& spec);

// A CurseForge file record as the API answers it; no download address when `url` is none.
nlohmann::json curseforge_file_json(uint64_t id, uint64_t project_id, const std::string& file_name,
                                    const std::string& content, std::optional<std::string> url);
// A CurseForge project record; class and logo when given.
nlohmann::json curseforge_mod_json(uint64_t id, const std::string& name, std::optional<uint32_t> class_id,
                                   std::optional<std::string> logo = std::nullopt);

class PackHost {
 public:
  PackHost();
  ~PackHost();
  PackHost(const PackHost&) = delete;
  PackHost& operator=(const PackHost&) = delete;

  std::string base() const { return server_.base(); }
  // Serves the bytes at a URL path; returns the full URL.
  std::string add_file(const std::string& url_path, std::string bytes);
  // Answers "METHOD /path" (path without query) with this JSON and status.
  void set_json(const std::string& method_and_path, nlohmann::json body, int status = 200);
  // Added to every answer.
  void set_latency(std::chrono::milliseconds latency) { latency_ms_ = static_cast<int>(latency.count()); }

  // "METHOD /path?query" of every request, and the bodies of POSTs, in arrival order.
  std::vector<std::string> requests() const;
  // The request targets as they arrived on the wire (path and query, not decoded).
  std::vector<std::string> targets() const;
  std::vector<std::string> post_bodies(const std::string& path) const;
  size_t count(const std::string& url_path) const;
  size_t peak_in_flight() const { return peak_; }

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  MockServer server_;
  mutable std::mutex m_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::pair<int, std::string>> json_;
  std::vector<std::string> requests_;
  std::vector<std::string> targets_;
  std::vector<std::pair<std::string, std::string>> bodies_;
  std::atomic<int> latency_ms_{0};
  std::atomic<size_t> in_flight_{0};
  std::atomic<size_t> peak_{0};
};

}  // namespace qt::test
