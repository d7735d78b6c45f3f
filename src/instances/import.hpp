#pragma once
// Turning an instance export archive into a new instance. The archive comes
// from another machine or person: its Java path names a file there and is
// not taken over, only the JVM arguments on the import allowlist are kept
// (jvm_args.hpp), and no entry is written outside the new instance's
// temporary folder.
//
// Nothing is written at all unless what the archive declares fits on the
// data folder's file system and stays within a plausible ratio to the
// archive's own size, and no entry writes more than it declares.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "instances/settings.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

// The safe relative path of an archive entry name read as a Windows path
// ("/" and "\" separate; "." is skipped; ".." goes up), or none when the
// name holds NUL, starts with a drive, network prefix or separator, climbs
// above the top, or reaches more than core::kMaxNameFolders folders deep (a
// name ending in a separator names a folder). An empty result names the top
// itself.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// The folder in the data folder's cache an import unpacks into, followed by
// the new instance's id; removed when the import ends (and by start-up when
// a run ended during one).
inline constexpr std::string_view kImportFolderPrefix = "import-";

// The manifest's settings as an import takes them over.
state::InstanceSettings imported_settings(state::InstanceSettings manifest);

// The bytes an import of this archive occupies at its peak: every entry it
// unpacks into the temporary folder, the game folder's entries a second time
// for their copy into the instance, each file by its declared size rounded
// up to whole 4 KiB blocks and each folder it creates (named by an entry or
// implied by a deeper name, each once) one block, and
// core::unpack_reserve() of that kept free beyond it. Errors as
// ArchiveReader gives them; Zip for an entry that would be unpacked but
// declares no size.
core::Result<uint64_t> import_space_needed(const std::filesystem::path& archive);

// The space left on the file system of a folder (core::files::free_space).
using FreeSpace = std::function<core::Result<uint64_t>(const std::filesystem::path&)>;

// Before the instance is created, the archive's needs (import_space_needed)
// are held against the free space of the data folder; when they do not fit
// the import fails with the install error of core::check_unpack_space (the
// peak and the reserve named apart) and writes nothing; so it does, with the error
// of core::check_unpack_ratio, when what the entries state (their sizes
// and a block for each folder) passes 1 GiB at more than 200 times the
// archive's size. An entry whose data runs
// past its declared size fails the unpacking with Io, which removes the new
// instance's files again. The instance's row is written only once its files
// are in place.
core::Result<state::Instance> import_instance(state::AppState& state, const std::filesystem::path& archive,
                                              const FreeSpace& free_space);
// The same with the real free space of the data folder.
core::Result<state::Instance> import_instance(state::AppState& state, const std::filesystem::path& archive);

}  // namespace qt::instances
