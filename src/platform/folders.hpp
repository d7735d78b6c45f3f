#pragma once
// The per-user folders of the application, after the XDG base directories.

#include <filesystem>

#include "core/error.hpp"

namespace qt::platform {

struct AppFolders {
  std::filesystem::path data_dir;       // $XDG_DATA_HOME/<identifier>
  std::filesystem::path config_dir;     // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path log_dir;        // $XDG_STATE_HOME/<identifier>/logs
};

// Fails with Shell when no home folder can be found.
core::Result<AppFolders> resolve_app_folders();

// Where the application's bundled resource files (menu jars) lie.
std::filesystem::path resource_dir();

}  // namespace qt::platform
