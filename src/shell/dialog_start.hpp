#pragma once
// Where a file dialog opens, from the page's `defaultPath` (GTK-free, so the
// tests can check it without a display).

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace qt::shell {

struct DialogStart {
  std::optional<std::filesystem::path> folder;  // the folder shown first
  std::optional<std::filesystem::path> file;    // an open dialog's preselected file
  std::string name;                             // a save dialog's proposed file name
};

// The folder a save dialog falls back to: the user's download folder when it
// exists, else the home folder. `downloads` is platform::downloads_dir()'s answer.
std::filesystem::path save_fallback_folder(const core::Result<std::filesystem::path>& downloads,
                                           const std::filesystem::path& home);

// An existing folder opens as it is. A save dialog proposes the path's file
// name in its folder when that folder exists, else in `fallback` (a bare name
// such as "Welt.zip" lands there too, never in the process's working
// folder). An open dialog preselects an existing file, else shows the
// existing parent folder, else leaves GTK's own choice.
DialogStart dialog_start(bool save, const std::string& default_path, const std::filesystem::path& fallback);

}  // namespace qt::shell
