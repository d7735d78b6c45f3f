#pragma once
// The loader step of a full installation: which version id the chosen mod
// loader installs over the game version. Vanilla installs nothing and keeps
// the game version's id.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "meta/version.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::install {

// The loader version, or Install "Keine Loader-Version gewählt.".
core::Result<std::string> require_loader_version(const std::optional<std::string>& loader_version);

// Runs the loader's installation for a merged game version and returns the
// id of the version document it wrote (the game version itself for vanilla).
core::Result<std::string> install_loader(state::AppState& state, const download::ProgressReporter& reporter, const meta::VersionJson& merged,
                                         const std::string& mc_version, state::Loader loader,
                                         const std::optional<std::string>& loader_version);

}  // namespace qt::install
