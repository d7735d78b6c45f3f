#pragma once
// Recursive folder copy, used by the duplicate command and the import.

#include <filesystem>

#include "core/error.hpp"

namespace qt::instances {

// Creates the target with its parents, then copies every item of the source
// in listing order: a folder (by the listing's type; a link is not followed,
// so a link to a folder counts as a file) by the same copy, anything else as
// a file replacing an existing one. The first failure ends it with Io; what
// was copied stays.
core::Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace qt::instances
