#pragma once
// Checks shared by the loader installers before anything a loader's
// documents name reaches the disk.

#include <filesystem>

#include "core/error.hpp"
#include "meta/version.hpp"

namespace qt::loaders {

// The document's `id` and, when present, `inheritsFrom` are plain version
// ids (they name folders of the version store); otherwise Install
// "Ungültige Versions-ID: {id}".
core::Status check_version_ids(const meta::VersionJson& version);

// No symbolic link stands between the library store and a file about to be
// written there (the file itself included), so that the write can't land
// elsewhere; otherwise Install "Ungültiger Bibliothekspfad: {path below the store}".
core::Status refuse_links(const std::filesystem::path& libraries_root, const std::filesystem::path& target);

}  // namespace qt::loaders
