#pragma once
// The installation pipeline: everything an instance needs on disk before the
// game can start, and the version id to start. An instance whose recorded
// version is installed takes a fast path; otherwise the full pipeline runs
// under install_lock, one full installation at a time.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "meta/manifest.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"
#include "state/instance_store.hpp"

namespace qt::install {

// The manifest entry with exactly this id; NotFound "Minecraft-Version {} nicht gefunden.".
core::Result<meta::ManifestVersion> find_manifest_version(const state::AppState& state, std::string_view id);

// Fetches the version document of a game version unless its file exists.
core::Status ensure_version_json(state::AppState& state, const download::ProgressReporter& reporter, std::string_view mc_version);

// The full pipeline: version document, vanilla files, loader, the loader's
// own files, natives, "Fertig". Returns the version id.
core::Result<std::string> install_version(state::AppState& state, const download::ProgressReporter& reporter, const std::string& mc_version,
                                          state::Loader loader, const std::optional<std::string>& loader_version);

// The fast path when the instance's recorded version is installed, else the
// full pipeline followed by recording its version id (set_instance_version_id).
core::Result<std::string> install_instance_version(state::AppState& state, const download::ProgressReporter& reporter,
                                                   const state::Instance& instance);

}  // namespace qt::install
