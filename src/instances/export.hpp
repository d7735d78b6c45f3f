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

// Writes the archive to `path`, replacing a file there. A failure after the
// file was created leaves it with the entries written so far.
core::Status export_instance(state::AppState& state, std::string_view id, const std::filesystem::path& path);

}  // namespace qt::instances
