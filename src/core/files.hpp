#pragma once
// File helpers with error values. Files that others read, caches and anything
// the user would miss are written to a temporary file beside the target and
// renamed into place.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt::files {

Result<std::string> read(const std::filesystem::path& path);
// Writes to a uniquely named temporary file beside `path`, then renames it over `path`.
Status write_atomic(const std::filesystem::path& path, std::string_view bytes);
// A unique name beside `target` for a temporary file ("<name>.<suffix>-<random>").
std::filesystem::path temp_beside(const std::filesystem::path& target, std::string_view suffix = "tmp");
Status create_dirs(const std::filesystem::path& dir);

}  // namespace qt::files
