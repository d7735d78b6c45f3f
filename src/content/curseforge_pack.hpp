#pragma once
// A CurseForge pack: its manifest ("manifest.json" at the archive's root),
// the loader it asks for, and the step of an import that installs its files.
// The files are not in the archive: they are looked up on CurseForge in bulk
// and downloaded; files CurseForge withholds go to the blocked downloads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/zip_subtree.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "download/progress.hpp"
#include "runtime/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"
#include "state/instance_row.hpp"

namespace qt::content {

inline constexpr std::string_view kCurseForgeManifestName = "manifest.json";
// File ids per lookup request.
inline constexpr size_t kCurseForgeFilesChunk = 500;

struct CfModLoader {
  std::string id;  // "{loader}-{version}"
  bool primary = false;
  static const core::json::Record<CfModLoader>& json_record();
};

struct CfMinecraft {
  std::string version;
  std::vector<CfModLoader> mod_loaders;
  static const core::json::Record<CfMinecraft>& json_record();
};

struct CfManifestFile {
  uint64_t project_id = 0;
  uint64_t file_id = 0;
  bool required = true;
  static const core::json::Record<CfManifestFile>& json_record();
};

struct CfManifest {
  CfMinecraft minecraft;
  std::vector<CfManifestFile> files;
  std::optional<std::string> overrides;
  std::string name;
  std::optional<std::string> version;
  static const core::json::Record<CfManifest>& json_record();
};

// Json "Ungültiges JSON: …" for malformed text, a missing, repeated or mistyped key.
core::Result<CfManifest> read_curseforge_manifest(std::string_view text);

// What a manifest asks of the new instance.
struct CfPackTarget {
  std::string mc_version;
  state::Loader loader = state::Loader::Vanilla;
  std::optional<std::string> loader_version;
  std::string name;  // "{name} {version}", or the name alone
};

// The first primary loader entry, else the first; its id split at the first
// "-" into loader name (parse_loader: Install "Unbekannter Mod-Loader: {}")
// and version. No entry, or an id without "-", is vanilla.
core::Result<CfPackTarget> curseforge_pack_target(const CfManifest& manifest);

// The folder and content type a file gets from its project's class.
struct CfPlacement {
  std::string_view folder;
  state::ContentType type;
};
CfPlacement placement_for_class(std::optional<uint32_t> class_id);

// The bare name a platform file is stored under: the last component of its
// name ("/" and "\" separate), or "{id}.jar" when that is no plain name.
std::string curseforge_stored_name(std::string_view file_name, uint64_t file_id);

struct CfPackResult {
  uint64_t blocked = 0;
  std::vector<std::string> warnings;
};

// Installs the pack's files into the new instance: the API key first (Config
// without one, before anything else), the files and projects looked up at
// once, the allowed files downloaded (16 at a time, SHA-1 checked), the
// overrides unpacked, the rows recorded; withheld files are counted and,
// with an application handle, registered as the instance's blocked batch.
// A file whose address is neither https nor under a loopback endpoint is
// left out with a warning. Before the first download the files' declared
// lengths and the overrides are held together against the free space of the
// game folder (check_pack_space), measured by `free_space`.
core::Result<CfPackResult> install_curseforge_pack_files(state::AppState& state, runtime::AppHandle* app,
                                                        const std::filesystem::path& archive,
                                                        const download::ProgressReporter& reporter,
                                                        const state::Instance& instance, const CfManifest& manifest);
core::Result<CfPackResult> install_curseforge_pack_files(state::AppState& state, runtime::AppHandle* app,
                                                        const std::filesystem::path& archive,
                                                        const download::ProgressReporter& reporter,
                                                        const state::Instance& instance, const CfManifest& manifest,
                                                        const UnpackSpace& free_space);

}  // namespace qt::content
