#pragma once
// The neutral version record every platform's versions are turned into, the
// filter the page sends with a version list, and the small rules several
// readers share: which loaders an instance can use, and the newest release.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::catalogue_model {

enum class DependencyKind { Required, Optional, Incompatible, Embedded };
enum class TextFormat { Markdown, Html };

struct ContentFile {
  std::optional<std::string> url;
  std::string file_name;
  uint64_t size = 0;
  std::optional<std::string> sha1;
  std::optional<std::string> sha256;
  std::optional<std::string> external_url;
  core::json::ordered serialize() const;
};

struct ContentDependency {
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> name;
  DependencyKind kind = DependencyKind::Optional;
  core::json::ordered serialize() const;
};

struct ContentVersion {
  state::Platform platform = state::Platform::Modrinth;
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::string version_type;
  std::string date;
  uint64_t downloads = 0;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::optional<std::string> changelog;
  TextFormat changelog_format = TextFormat::Markdown;
  std::optional<ContentFile> file;
  std::vector<ContentDependency> dependencies;
  // Every key always present, absent values as null.
  core::json::ordered serialize() const;
};

// Appends `key`: "markdown" or "html".
void serialize_text_format(core::json::ordered& obj, std::string_view key, TextFormat format);

// An object {gameVersion, loader} (null and missing both mean absent) or the
// array [gameVersion, loader] of exactly two elements.
struct VersionFilter {
  std::optional<std::string> game_version;
  std::optional<state::Loader> loader;
  static const core::json::Record<VersionFilter>& json_record();
};

// The loader tags of a platform that an instance with this loader can use.
std::vector<std::string> accepted_loaders(state::Loader loader, std::string_view mc_version);

// Newest first by the raw date text (stable), then the first "release", else
// the newest of all; nothing for an empty list.
std::optional<ContentVersion> pick_newest_release(std::vector<ContentVersion> versions);

}  // namespace qt::catalogue_model

namespace qt::core::json {
template <>
struct EnumNames<catalogue_model::DependencyKind> {
  static constexpr std::array<std::string_view, 4> names{"required", "optional", "incompatible", "embedded"};
};
template <>
struct EnumNames<catalogue_model::TextFormat> {
  static constexpr std::array<std::string_view, 2> names{"markdown", "html"};
};
}  // namespace qt::core::json
