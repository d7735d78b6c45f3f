#pragma once
// Hangar's project and version records as its web API (v1) sends them, the
// paged list around them, the category labels, and the version mapping.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue_model/versions_model.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "state/app_state.hpp"

namespace qt::hangar {

struct Namespace {
  std::string owner;
  std::string slug;  // the id the launcher addresses a Hangar project by
  static const core::json::Record<Namespace>& json_record();
};

struct Stats {
  uint64_t downloads = 0;
  static const core::json::Record<Stats>& json_record();
};

struct Project {
  std::string name;
  Namespace namespace_;
  Stats stats;
  std::string category;
  std::string description;
  std::optional<std::string> last_updated;
  std::optional<std::string> avatar_url;
  static const core::json::Record<Project>& json_record();
};

struct Channel {
  std::string name;
  static const core::json::Record<Channel>& json_record();
};

struct VersionStats {
  uint64_t total_downloads = 0;
  static const core::json::Record<VersionStats>& json_record();
};

struct FileInfo {
  std::string name;
  uint64_t size_bytes = 0;
  std::optional<std::string> sha256_hash;
  static const core::json::Record<FileInfo>& json_record();
};

struct Download {
  std::optional<FileInfo> file_info;
  std::optional<std::string> external_url;
  std::optional<std::string> download_url;
  static const core::json::Record<Download>& json_record();
};

struct PluginDependency {
  std::string name;
  std::optional<nlohmann::json> project_id;  // a number or a text, as sent
  bool required = false;
  static const core::json::Record<PluginDependency>& json_record();
};

// Maps by server platform name ("PAPER", "VELOCITY", "WATERFALL", ...); a
// name given twice keeps its later entry.
struct Version {
  std::string name;
  std::string created_at;
  std::optional<std::string> description;
  Channel channel;
  std::optional<VersionStats> stats;
  std::map<std::string, Download> downloads;
  std::map<std::string, std::vector<std::string>> platform_dependencies;
  std::map<std::string, std::vector<PluginDependency>> plugin_dependencies;
  static const core::json::Record<Version>& json_record();
};

struct Pagination {
  uint64_t count = 0;
  static const core::json::Record<Pagination>& json_record();
};

template <class T>
struct Paged {
  Pagination pagination;
  std::vector<T> result;
  static const core::json::Record<Paged>& json_record() {
    static const core::json::Record<Paged> r{
        "Paged", {core::json::required("pagination", &Paged::pagination), core::json::required("result", &Paged::result)}};
    return r;
  }
};

// The ten Hangar categories with their German labels, in display order.
struct CategoryLabel {
  std::string_view id;
  std::string_view label;
};
extern const std::array<CategoryLabel, 10> kCategories;

// The label of a category id (exact match), else the id unchanged.
std::string hangar_category_label(std::string_view id);

// One server platform's download, game versions, dependencies and loader:
// PAPER, else VELOCITY, else WATERFALL, else the first key. Cannot fail.
catalogue_model::ContentVersion version_from_hangar_version(std::string_view project_slug, Version version);

// GET {hangar}/projects/{slug} through the reply check ("Hangar-Projekt").
// The slug goes into the path as one percent-encoded segment; "", "." and
// ".." are answered as not found without a request.
core::Result<Project> fetch_hangar_project(state::AppState& state, std::string_view slug);

}  // namespace qt::hangar
