#pragma once
// Which installed content files of an instance have a newer file on their
// platform. On the way every file without a platform record is identified on
// Modrinth by its SHA-1 and what is learned is written to its instance_content
// row, so the content list shows it with project, title and version.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::content {

// One available update. The page passes it back unchanged to apply it, so the
// JSON form (eight keys in this order, currentVersion null when absent) is
// read back with the same keys.
struct UpdateInfo {
  std::string path;  // relative to the game directory, ".disabled" kept
  std::string title;
  state::Platform platform = state::Platform::Modrinth;
  std::string project_id;
  state::ContentType project_type = state::ContentType::Mod;
  std::optional<std::string> current_version;
  std::string new_version_id;
  std::string new_version_name;

  core::json::ordered serialize() const;
  static const core::json::Record<UpdateInfo>& json_record();
};

// Reads the JSON form; faults are the reading layer's texts as Json errors.
core::Result<UpdateInfo> read_update_info(const nlohmann::json& value);

// The SHA-1 (40 lower-case hex digits) of each file, at the same position;
// none for a path that is not a readable regular file. Files are read in
// chunks, never whole. Never fails as a whole.
std::vector<std::optional<std::string>> hash_content_files_task(const std::vector<std::filesystem::path>& paths);

// One run over an instance's content files (folders take no part):
//  - hashes every file in one job off the calling thread and sends all
//    hashes to Modrinth at once (POST version_files); a failure there is
//    logged and dropped;
//  - records each identified file that has no platform yet in its
//    instance_content row (under its path less ".disabled"), with the
//    project's title and icon when the batched project lookup answers;
//  - asks Modrinth for newer versions per content type in the order mod,
//    resourcepack, shader, datapack (one request per type that has files;
//    mods with the instance's accepted loaders, data packs with "datapack",
//    shaders without game version), where a reply whose file has the local
//    hash, or whose id is the recorded version, is no update;
//  - with a CurseForge API key, looks the CurseForge entries' mods up in
//    one batch and reports a newer latest file for the instance's game
//    version (and, for mods, a fitting loader); without a key that half is
//    skipped with a warning in the log.
// Returns the Modrinth updates (type by type, list order within a type),
// then the CurseForge ones. Hangar entries are never recorded or reported.
// NotFound "Instanz nicht gefunden." for an unknown instance; the error of a
// row that cannot be written, of an update request or of the CurseForge
// lookup ends the run (rows written before stay); Install when the hashing
// job itself breaks down.
core::Result<std::vector<UpdateInfo>> identify_and_check_updates(state::AppState& state, std::string_view instance_id);

}  // namespace qt::content
