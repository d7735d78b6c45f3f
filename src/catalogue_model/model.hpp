#pragma once
// The platform-neutral content model and the one reply check of every
// platform request (Modrinth, CurseForge, Hangar): status codes become errors
// whose German text begins with a label naming the request, and a successful
// body is read into the record the caller expects.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/enums.hpp"

namespace qt::catalogue_model {

// The largest platform reply body read; a longer one fails as unreadable.
inline constexpr size_t kMaxReplyBytes = 32u * 1024 * 1024;

// The labels naming each platform request in the reply check's texts.
namespace label {
inline constexpr std::string_view kModrinthSearch = "Modrinth-Suche";
inline constexpr std::string_view kCurseForgeSearch = "CurseForge-Suche";
inline constexpr std::string_view kHangarSearch = "Hangar-Suche";
inline constexpr std::string_view kModrinthCategories = "Modrinth-Kategorien";
inline constexpr std::string_view kCurseForgeCategories = "CurseForge-Kategorien";
inline constexpr std::string_view kModrinthProject = "Modrinth-Projekt";
inline constexpr std::string_view kModrinthTeam = "Modrinth-Team";
inline constexpr std::string_view kModrinthOrganization = "Modrinth-Organisation";
inline constexpr std::string_view kModrinthProjects = "Modrinth-Projekte";
inline constexpr std::string_view kCurseForgeProject = "CurseForge-Projekt";
inline constexpr std::string_view kHangarProject = "Hangar-Projekt";
inline constexpr std::string_view kCurseForgeProjects = "CurseForge-Projekte";
inline constexpr std::string_view kCurseForgeDescription = "CurseForge-Beschreibung";
inline constexpr std::string_view kModrinthVersions = "Modrinth-Versionen";
inline constexpr std::string_view kCurseForgeFiles = "CurseForge-Dateien";
inline constexpr std::string_view kHangarVersions = "Hangar-Versionen";
inline constexpr std::string_view kModrinthVersion = "Modrinth-Version";
inline constexpr std::string_view kCurseForgeFile = "CurseForge-Datei";
inline constexpr std::string_view kHangarVersion = "Hangar-Version";
inline constexpr std::string_view kCurseForgeChangelog = "CurseForge-Changelog";
inline constexpr std::string_view kModrinthIdentify = "Modrinth-Dateierkennung";
inline constexpr std::string_view kModrinthUpdates = "Modrinth-Updateprüfung";
}  // namespace label

// The error of a refused status: 401/403 Config, 404 NotFound, 429 and every
// other status outside 200..299 Download.
core::AppError platform_status_error(std::string_view label, long status);

// Sends the request once and returns the body of a 2xx reply (at most
// kMaxReplyBytes); the body of any other reply is dropped unread.
core::Result<std::string> fetch_platform_body(const net::HttpClient& http, const net::Request& req, std::string_view label);

// The Http error of a body that does not read as the expected record.
core::AppError platform_decode_error(std::string_view label, const core::json::Error& e);

// Reads a reply body as T (white space around the value allowed, nothing else).
template <class T>
core::Result<T> decode_platform_body(std::string_view body, std::string_view label) {
  auto r = core::json::read_text_as<T>(body);
  if (!r) return core::fail(platform_decode_error(label, r.error()));
  return std::move(*r);
}

// The reply check: one request, the status rule, the body read as T.
template <class T>
core::Result<T> decode_platform_response(const net::HttpClient& http, const net::Request& req, std::string_view label) {
  std::string body = TRY(fetch_platform_body(http, req, label));
  return decode_platform_body<T>(body, label);
}

// A link from a platform reply (a project's web site, an icon, a gallery
// image) as the page may open or load it: only http and https addresses
// pass; anything else (javascript:, data:, file:, a bare path) reads as absent.
std::optional<std::string> web_link(std::optional<std::string> url);
bool is_web_link(std::string_view url);

// ---- search records ---------------------------------------------------------
enum class SearchPlatform { All, Modrinth, CurseForge, Hangar };
enum class SearchSort { Relevance, Downloads, Updated, Newest };

struct SearchQuery {
  SearchPlatform platform = SearchPlatform::All;
  state::ContentType project_type = state::ContentType::Mod;
  std::string query;
  std::optional<std::string> game_version;
  std::optional<state::Loader> loader;
  std::optional<std::string> category;
  SearchSort sort = SearchSort::Relevance;
  uint32_t page = 0;
  uint32_t page_size = 0;
  static const core::json::Record<SearchQuery>& json_record();
};

struct SearchHit {
  state::Platform platform = state::Platform::Modrinth;
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::optional<std::string> icon_url;  // written only when an http(s) link
  uint64_t downloads = 0;
  std::optional<std::string> updated;
  std::vector<std::string> categories;
  state::ContentType project_type = state::ContentType::Mod;
  std::string url;
  core::json::ordered serialize() const;
};

struct SearchResult {
  std::vector<SearchHit> hits;
  uint64_t total = 0;
  uint32_t page = 0;
  uint32_t page_size = 0;
  std::vector<std::string> warnings;
  core::json::ordered serialize() const;
};

// The shared `platform` and `projectType` entries of neutral records.
void serialize_platform_entry(core::json::ordered& obj, state::Platform platform);
void serialize_project_type_entry(core::json::ordered& obj, state::ContentType type);

}  // namespace qt::catalogue_model

namespace qt::core::json {
template <>
struct EnumNames<catalogue_model::SearchPlatform> {
  static constexpr std::array<std::string_view, 4> names{"all", "modrinth", "curseforge", "hangar"};
};
template <>
struct EnumNames<catalogue_model::SearchSort> {
  static constexpr std::array<std::string_view, 4> names{"relevance", "downloads", "updated", "newest"};
};
}  // namespace qt::core::json
