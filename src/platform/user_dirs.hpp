#pragma once
// The user's special folders as the desktop names them in
// $XDG_CONFIG_HOME/user-dirs.dirs (the format xdg-user-dirs writes).

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace qt::platform {

// The XDG_DOWNLOAD_DIR entry of a user-dirs.dirs text. A value counts only
// when it is quoted and starts with "$HOME/" (made relative to `home`) or
// "/"; a backslash takes the next character as it stands. The last entry
// that counts wins; none gives nothing.
std::optional<std::filesystem::path> download_dir_entry(std::string_view user_dirs_text,
                                                        const std::filesystem::path& home);

// The download folder for a home folder and a config folder (the value of
// XDG_CONFIG_HOME, or empty when unset): the entry of
// <config>/user-dirs.dirs (config defaults to ~/.config), else ~/Downloads.
std::filesystem::path download_dir_for(const std::filesystem::path& home, const std::filesystem::path& config_home);

// The current user's download folder from HOME and XDG_CONFIG_HOME; fails
// with Shell when no home folder is known.
core::Result<std::filesystem::path> downloads_dir();

}  // namespace qt::platform
