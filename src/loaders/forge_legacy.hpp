#pragma once
// Old Forge installers: an install profile with a section "install" (which
// file of the installer is the Forge library, and its Maven coordinate) and
// a section "versionInfo" (the whole version document of the Forge version).
// No processors run and no library is downloaded here: the Forge library is
// taken from the installer, and the pipeline fetches the other libraries of
// the stored document in its second pass.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "state/endpoints.hpp"

namespace qt::loaders {

// Reads `version_info` as a version document (Json with the reader's message
// when it is none), sets its `inheritsFrom` to the game version when it names
// none, moves library repositories of Forge's retired file server to the
// Forge Maven (meta::move_retired_forge_url), extracts the installer entry
// "install"/"filePath" to the library file of "install"/"path", stores the
// document under its id and returns that id.
//
// Failures, in this order:
// - `id` or `inheritsFrom` no plain version id: Install "Ungültige Versions-ID: {}";
// - no "install": Install "install_profile.json: Abschnitt \"install\" fehlt.";
// - "path" (empty when absent or no text) gives no library file inside the
//   store: Install "Ungültiger Forge-Pfad: {path}";
// - a link on the way to that file: Install "Ungültiger Bibliothekspfad: {relative path}";
// - no entry "filePath" in the installer: Install "{filePath} fehlt im Installer.";
// - the archive, the entry or the target failing: Io or Zip; storing: as write_version_json.
core::Result<std::string> install_forge_legacy(const std::filesystem::path& data_dir, const state::Endpoints& endpoints,
                                               const std::filesystem::path& installer, const nlohmann::json& profile,
                                               const nlohmann::json& version_info, const std::string& mc_version);

}  // namespace qt::loaders
