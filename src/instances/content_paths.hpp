#pragma once
// Content files of an instance as the page names them: paths relative to
// the game directory that must stay inside its content folders, and the
// worlds a data pack can go into.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "state/app_state.hpp"

namespace qt::instances {

// The file path of a content entry. Install "Ungültiger Pfad: {}" for an
// empty path, one with a drive, a leading separator, a leading "." or any
// ".."; Install "Dieser Pfad gehört nicht zu den Inhalten." when the first
// part is not mods, resourcepacks, shaderpacks or saves; NotFound
// "Instanz nicht gefunden." for an id that is not a plain folder name.
// Computes only.
core::Result<std::filesystem::path> content_entry_path(state::AppState& state, std::string_view id, std::string_view relative);

// The worlds in a saves folder (folders holding a regular file level.dat),
// sorted by their UTF-8 bytes; none when the folder cannot be listed.
std::vector<std::string> list_worlds(const std::filesystem::path& saves_dir);

}  // namespace qt::instances
