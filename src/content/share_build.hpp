#pragma once
// Describing an instance as a shared package: its platform content by
// platform, project and version (identified on Modrinth first, so files added
// by hand count too), the names of the enabled content it can't name that
// way, and on request its `config` and `defaultconfigs` folders as a zip
// archive built in memory. Nothing is written to disk but the content rows
// the identification records.
//
// The folder walk never follows a link (links are left out, the folders
// themselves included) and skips what is neither file nor folder; the
// archive is given up as soon as it grows past 8 MiB.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "content/share_package.hpp"
#include "core/error.hpp"
#include "state/app_state.hpp"

namespace qt::content {

// The configuration archive of a game directory: none when neither folder is
// a folder there, else the archive (possibly without entries). Io for a
// folder or file that can't be read, Zip when the writer fails, Install
// "Die Konfigurationsdateien sind zu groß ({} MB, max. 8 MB). Teile das
// Modpack ohne Konfiguration." (the length reached, in whole MiB) once it
// passes kMaxShareArchiveBytes.
core::Result<std::optional<std::string>> build_config_archive(const std::filesystem::path& game_dir);

// share_build: NotFound "Instanz nicht gefunden." for an unknown id; a failed
// identification is only logged; the listing's and the archive's errors end it.
core::Result<SharePackage> build_share_export(state::AppState& state, std::string_view instance_id,
                                              bool include_configs);

}  // namespace qt::content
