/*
 * Maps Hangar's JSON onto the record types and turns a version into the catalogue's own
 * ContentVersion. Each json_record() pairs JSON keys with members and says which of them a reply
 * must carry. version_from_hangar_version() settles on one server platform first, then uses that
 * same key for the file, the game versions, the dependencies and the loader.
 * fetch_hangar_project() encodes the slug before it builds the request and leaves sending and
 * decoding to the catalogue's shared reply check.
 */
#include "hangar/records.hpp"

#include <fmt/format.h>

#include "catalogue_model/model.hpp"
#include "core/utf8.hpp"

namespace qt::hangar {

using core::json::optional;
using core::json::Record;
using core::json::required;

const Record<Namespace>& Namespace::json_record() {
  // A function-local static is built once, on the first call and safely across threads, so the
  // returned reference stays valid for later callers.
  static const Record<Namespace> r{"Namespace", {required("owner", &Namespace::owner), required("slug", &Namespace::slug)}};
  return r;
}

const Record<Stats>& Stats::json_record() {
  static const Record<Stats> r{"Stats", {optional("downloads", &Stats::downloads)}};
  return r;
}

const Record<Project>& Project::json_record() {
  // The JSON key "namespace" is a C++ keyword, hence the member's trailing underscore.
  static const Record<Project> r{"Project",
                                 {required("name", &Project::name), required("namespace", &Project::namespace_),
                                  required("stats", &Project::stats), required("category", &Project::category),
                                  optional("description", &Project::description), optional("lastUpdated", &Project::last_updated),
                                  optional("avatarUrl", &Project::avatar_url)}};
  return r;
}

const Record<Channel>& Channel::json_record() {
  static const Record<Channel> r{"Channel", {required("name", &Channel::name)}};
  return r;
}

const Record<VersionStats>& VersionStats::json_record() {
  static const Record<VersionStats> r{"VersionStats", {optional("totalDownloads", &VersionStats::total_downloads)}};
  return r;
}

const Record<FileInfo>& FileInfo::json_record() {
  static const Record<FileInfo> r{"FileInfo",
                                  {required("name", &FileInfo::name), required("sizeBytes", &FileInfo::size_bytes),
                                   optional("sha256Hash", &FileInfo::sha256_hash)}};
  return r;
}

const Record<Download>& Download::json_record() {
  static const Record<Download> r{"Download",
                                  {optional("fileInfo", &Download::file_info), optional("externalUrl", &Download::external_url),
                                   optional("downloadUrl", &Download::download_url)}};
  return r;
}

const Record<PluginDependency>& PluginDependency::json_record() {
  // The member PluginDependency::required hides the using-declaration inside this class's scope,
  // so the function required() has to be written with its full namespace here.
  static const Record<PluginDependency> r{"PluginDependency",
                                          {core::json::required("name", &PluginDependency::name), optional("projectId", &PluginDependency::project_id),
                                           optional("required", &PluginDependency::required)}};
  return r;
}

const Record<Version>& Version::json_record() {
  static const Record<Version> r{"Version",
                                 {required("name", &Version::name), required("createdAt", &Version::created_at),
                                  optional("description", &Version::description), required("channel", &Version::channel),
                                  optional("stats", &Version::stats), optional("downloads", &Version::downloads),
                                  optional("platformDependencies", &Version::platform_dependencies),
                                  optional("pluginDependencies", &Version::plugin_dependencies)}};
  return r;
}

const Record<Pagination>& Pagination::json_record() {
  static const Record<Pagination> r{"Pagination", {required("count", &Pagination::count)}};
  return r;
}

// The length 10 is also part of the extern declaration in the header, so adding a category means
// changing both. Too few entries would compile and leave empty ones at the end.
const std::array<CategoryLabel, 10> kCategories{{{"admin_tools", "Admin-Tools"},
                                                 {"chat", "Chat"},
                                                 {"dev_tools", "Entwickler-Tools"},
                                                 {"economy", "Wirtschaft"},
                                                 {"gameplay", "Gameplay"},
                                                 {"games", "Spiele"},
                                                 {"protection", "Schutz"},
                                                 {"role_playing", "Rollenspiel"},
                                                 {"world_management", "Weltverwaltung"},
                                                 {"misc", "Sonstiges"}}};

std::string hangar_category_label(std::string_view id) {
  for (const auto& c : kCategories)
    if (c.id == id) return std::string(c.label);
  // An id that is not in the table is shown as it came, so a category added by Hangar still gets
  // some text.
  return std::string(id);
}

namespace {

// A JSON value as text: compact JSON with the double quotes at either end stripped.
std::string project_id_text(const nlohmann::json& v) {
  // Number and text end up alike: 42 dumps as 42, and the text "42" dumps with its quotes, which
  // are then cut off. An empty text dumps as two quotes only, so no other character is found and
  // the result is empty.
  std::string s = v.dump();
  size_t start = s.find_first_not_of('"');
  if (start == std::string::npos) return {};
  size_t end = s.find_last_not_of('"');
  return s.substr(start, end - start + 1);
}

}  // namespace

// Takes the version by value because its strings and lists are moved out piece by piece; a member
// must not be read again after its move.
catalogue_model::ContentVersion version_from_hangar_version(std::string_view project_slug, Version version) {
  catalogue_model::ContentVersion v;
  v.platform = state::Platform::Hangar;
  std::string platform;
  if (!version.downloads.empty()) {
    // std::map keeps its keys sorted, so without a preferred platform the alphabetically first one
    // wins, whatever order the reply had.
    platform = version.downloads.begin()->first;
    // The list order is the ranking: with VELOCITY and WATERFALL present, VELOCITY is taken and
    // the loop ends.
    for (const char* preferred : {"PAPER", "VELOCITY", "WATERFALL"})
      if (version.downloads.count(preferred)) {
        platform = preferred;
        break;
      }
    // at() cannot throw here, since platform is either the map's first key or one that count() has
    // just found.
    Download& d = version.downloads.at(platform);
    catalogue_model::ContentFile f;
    f.url = std::move(d.download_url);
    f.external_url = std::move(d.external_url);
    if (d.file_info) {
      f.file_name = std::move(d.file_info->name);
      f.size = d.file_info->size_bytes;
      f.sha256 = std::move(d.file_info->sha256_hash);
    } else {
      // Without file info the name is built from slug and version, such as "myplugin-1.2.jar" for
      // "myplugin" and "1.2"; size and digest are not set. This reads version.name, so it must
      // come before the move further down.
      f.file_name = fmt::format("{}-{}.jar", project_slug, version.name);
    }
    v.file = std::move(f);
  }
  std::string channel = core::utf8::lower(version.channel.name);
  // Any channel other than release or alpha counts as beta: "Release" becomes "release",
  // "Snapshot" becomes "beta".
  v.version_type = channel == "release" ? "release" : channel == "alpha" ? "alpha" : "beta";
  // Looked up with find() because a platform that has a download need not have an entry here; the
  // list then stays as it was created.
  if (auto it = version.platform_dependencies.find(platform); it != version.platform_dependencies.end())
    v.game_versions = std::move(it->second);
  if (auto it = version.plugin_dependencies.find(platform); it != version.plugin_dependencies.end())
    for (auto& d : it->second) {
      std::optional<std::string> id;
      // A dependency without a project id keeps an empty optional and is identified by its name
      // alone.
      if (d.project_id) id = project_id_text(*d.project_id);
      v.dependencies.push_back({std::move(id), std::nullopt, std::move(d.name),
                                d.required ? catalogue_model::DependencyKind::Required : catalogue_model::DependencyKind::Optional});
    }
  v.loaders = {core::utf8::lower(platform)};
  v.id = version.name;
  v.project_id = std::string(project_slug);
  v.name = version.name;
  // The name fills three fields, so it is copied for the first two and moved only for this last
  // one.
  v.version_number = std::move(version.name);
  v.date = std::move(version.created_at);
  v.downloads = version.stats ? version.stats->total_downloads : 0;
  v.changelog = std::move(version.description);
  v.changelog_format = catalogue_model::TextFormat::Markdown;
  return v;
}

core::Result<Project> fetch_hangar_project(state::AppState& state, std::string_view slug) {
  auto segment = net::url_path_segment(slug);
  // A slug that cannot be one path segment gets the same 404 error the platform's own answer would
  // lead to, and no request is sent. The check also makes the dereference below valid.
  if (!segment) return core::fail(catalogue_model::platform_status_error(catalogue_model::label::kHangarProject, 404));
  return catalogue_model::decode_platform_response<Project>(
      *state.http, net::Request::get(fmt::format("{}/projects/{}", state.endpoints.hangar, *segment)), catalogue_model::label::kHangarProject);
}

}  // namespace qt::hangar
