#pragma once
// Installing a modpack version chosen on a platform: the version's file is
// downloaded into cache/modpacks, imported as a pack archive with its origin,
// and removed again.

#include <filesystem>
#include <string>
#include <string_view>

#include "content/modpack_import.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "runtime/app_handle.hpp"
#include "state/enums.hpp"

namespace qt::content {

// The command's `source`: {platform, projectId, versionId}, or the array of
// the three in that order.
struct ModpackSource {
  state::Platform platform = state::Platform::Modrinth;
  std::string project_id;
  std::string version_id;
  static const core::json::Record<ModpackSource>& json_record();
};

// cache/modpacks/{versionId}-{last component of the file name}, the name
// "modpack.zip" when the file name has no plain last component. None when
// the version id is no plain id: it never leaves cache/modpacks.
std::optional<std::filesystem::path> cached_pack_path(const std::filesystem::path& data_dir, std::string_view version_id,
                                                      std::string_view file_name);

// Looks the version and the project up, downloads the file (https, or plain
// http under a loopback endpoint; size and SHA-1 as the platform gives them),
// imports it with its origin and deletes the cached archive, whatever the
// import gave. A version without a file fails with "Diese Modpack-Version hat
// keine Datei.", a file launchers may not download with the message naming
// its page; nothing is written then.
core::Result<ImportResult> modpack_install(runtime::AppHandle& app, const ModpackSource& source);

}  // namespace qt::content
