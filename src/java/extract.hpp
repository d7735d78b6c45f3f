#pragma once
// Unpacking a downloaded Java runtime archive into a fresh staging folder.
// Archives are hostile until proven otherwise: nothing is ever written
// outside the staging folder, no entry is written through a link that an
// earlier entry made, and no archive writes more than a bound.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace qt::java {

// What a runtime may unpack to at most; real runtimes take a few hundred MB.
inline constexpr uint64_t kMaxRuntimeUnpackedBytes = uint64_t{2} << 30;

// Empties (or creates) the staging folder, then unpacks the archive file: a
// name ending in ".zip" is read as zip, every other name as gzip-compressed
// tar. Bytes are counted as they are written, whatever the archive's headers
// claim, and every folder an entry creates (named or implied by a deeper
// name, each once) counts core::kFolderBytes before it is made; names
// deeper than core::kMaxNameFolders are skipped as unsafe. An archive that
// would write more than `max_unpacked` bytes fails
// with Zip "Das Java-Archiv ist entpackt größer als {} MB" and its staging
// folder is removed. After any other failure the staging folder stays as far
// as it got, until the next run empties it.
core::Status extract_java_archive_task(const std::filesystem::path& staging, const std::string& name,
                                       const std::filesystem::path& archive,
                                       uint64_t max_unpacked = kMaxRuntimeUnpackedBytes);

// Zip: every non-folder entry becomes a plain file; no modes, times or links.
// Entries whose names are not safe relative paths are skipped.
core::Status extract_runtime_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                                 uint64_t max_unpacked = kMaxRuntimeUnpackedBytes);

// Tar: modes and times kept; links kept only when they stay inside the
// target; every failure but the bound is an Io error.
core::Status extract_runtime_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target,
                                    uint64_t max_unpacked = kMaxRuntimeUnpackedBytes);

}  // namespace qt::java
