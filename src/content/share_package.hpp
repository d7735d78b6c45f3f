#pragma once
// The shared instance package: what `share_build` writes and `share_import`
// reads back. It names an instance's game, loader and platform content
// (fetched again on import) and may carry the instance's `config` and
// `defaultconfigs` folders as a zip archive in Base64 text.
//
// JSON form of the package: {manifest, files, filesSize} in this order;
// `files` is the archive's Base64 text or null, `filesSize` its length in
// bytes before encoding (0 when null). The manifest reads in any key order
// and skips unknown keys; enumerations only by their lower-case names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::content {

// The package format this build writes and the only one it imports.
inline constexpr uint32_t kShareFormat = 1;
// The longest configuration archive a package carries (8 MiB before encoding).
inline constexpr uint64_t kMaxShareArchiveBytes = 8 * 1024 * 1024;
// Its longest Base64 text (11,184,812 characters).
inline constexpr uint64_t kMaxShareArchiveText = core::base64_encoded_length(kMaxShareArchiveBytes);

// One piece of platform content to fetch again.
struct ManifestEntry {
  state::Platform platform = state::Platform::Modrinth;
  std::string project_id;
  std::string version_id;
  state::ContentType project_type = state::ContentType::Mod;
  std::optional<std::string> title;
  std::optional<std::string> world;  // data packs: the world folder under saves
  // {platform, projectId, versionId, projectType, title, world}
  core::json::ordered serialize() const;
  static const core::json::Record<ManifestEntry>& json_record();
};

struct ShareManifest {
  uint32_t format = kShareFormat;
  std::string mc_version;
  state::Loader loader = state::Loader::Vanilla;
  std::optional<std::string> loader_version;
  std::vector<ManifestEntry> content;
  std::vector<std::string> skipped;  // enabled content the package does not name
  // {format, mcVersion, loader, loaderVersion, content, skipped}
  core::json::ordered serialize() const;
  static const core::json::Record<ShareManifest>& json_record();
};

struct SharePackage {
  ShareManifest manifest;
  std::optional<std::string> files;  // Base64 of the configuration archive
  uint64_t files_size = 0;
  core::json::ordered serialize() const;
};

}  // namespace qt::content
