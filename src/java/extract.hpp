#pragma once
// Unpacking a downloaded Java runtime archive, held in memory, into a fresh
// staging folder. Archives are hostile until proven otherwise: nothing is
// ever written outside the staging folder and no entry is written through a
// link that an earlier entry made.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt::java {

// Empties (or creates) the staging folder, then unpacks: a name ending in
// ".zip" is read as zip, every other name as gzip-compressed tar.
core::Status extract_java_archive_task(const std::filesystem::path& staging, const std::string& name, std::string archive);

// Zip: every non-folder entry becomes a plain file; no modes, times or links.
// Entries whose names are not safe relative paths are skipped.
core::Status extract_runtime_zip(std::string_view archive, const std::filesystem::path& target);

// Tar: modes and times kept; links kept only when they stay inside the
// target; every failure is an Io error.
core::Status extract_runtime_tar_gz(std::string_view archive, const std::filesystem::path& target);

}  // namespace qt::java
