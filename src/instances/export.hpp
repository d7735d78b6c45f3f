#pragma once
// The instance export archive: "quarrytide-instance.json" (the instance's
// settings) followed by every folder and file of its game folder under
// "minecraft/". Nothing else of the instance travels: no id, installed
// version, play time, icon or content records, no launcher logs.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "state/app_state.hpp"

namespace qt::instances {

inline constexpr std::string_view kExportManifestName = "quarrytide-instance.json";

// Writes the archive to a temporary file beside `path` and renames it over
// `path` once complete; a failure leaves no file (and an existing one as it
// was). The archive never holds itself: when `path` lies inside the game
// folder, neither the temporary file nor the target is taken in.
core::Status export_instance(state::AppState& state, std::string_view id, const std::filesystem::path& path);

}  // namespace qt::instances
