#pragma once
// The vendor's version manifest: which game versions exist and where each
// version document is downloaded. Every call asks the network; the last good
// manifest is kept in data folder/meta/version_manifest_v2.json and used only
// when the network fails.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::meta {

struct ManifestVersion {
  std::string id;
  std::string type;  // "release", "snapshot", ...
  std::string url;   // the version document
  std::string sha1;  // of that document
  std::string releaseTime;

  bool operator==(const ManifestVersion&) const = default;
  static const core::json::Record<ManifestVersion>& json_record();
};

struct VersionManifest {
  std::vector<ManifestVersion> versions;
  static const core::json::Record<VersionManifest>& json_record();
};

// One entry of `versions_minecraft`: {"id", "kind", "releaseTime"}.
struct VersionSummary {
  std::string id;
  std::string kind;
  std::string releaseTime;
  core::json::ordered serialize() const;
};

// data folder/meta/version_manifest_v2.json
std::filesystem::path manifest_cache_path(const std::filesystem::path& data_dir);

// Releases and snapshots released no earlier than the first entry "1.8"
// (release times compared byte by byte; no "1.8": no cut-off), in manifest order.
std::vector<ManifestVersion> filter_manifest(std::vector<ManifestVersion> versions);

// GET {meta_base}/mc/game/version_manifest_v2.json. A good answer (status
// below 400, a valid manifest) replaces the cache (temp file + rename); an
// answer that is no valid manifest fails with Json and leaves the cache as it
// was. On a network failure or a 400-599 status the cache is read instead,
// with the warning "Versionsliste offline, nutze Cache: {}"; without a
// readable cache the network failure is returned (Http).
core::Result<std::vector<ManifestVersion>> fetch_version_manifest(const net::HttpClient& http, std::string_view meta_base,
                                                                  const std::filesystem::path& data_dir);
// The same with the state's client, `endpoints.mojang_meta` and data folder.
core::Result<std::vector<ManifestVersion>> fetch_version_manifest(const state::AppState& state);

// The command body: every entry, or only "release" ones, as summaries.
core::Result<std::vector<VersionSummary>> versions_minecraft(const state::AppState& state, bool include_snapshots);

}  // namespace qt::meta
