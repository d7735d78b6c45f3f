#pragma once
// Rebuilding an instance from a shared package: a new instance with the
// package's game and loader, every content entry fetched again from its
// platform through install_content (an entry that fails becomes a warning),
// the configuration archive unpacked into `config` and `defaultconfigs`, and
// the game and loader installed last.
//
// The package comes from a stranger. Before anything is created: a format
// other than kShareFormat, a configuration text longer than
// kMaxShareArchiveText or not strict Base64, and a game or loader version
// that is no plain id are refused. An entry whose project or version id is
// no plain id, or whose world is no plain folder name, becomes a warning.
// Archive entries outside the two folders, climbing out of them or being
// links are skipped, and the declared sizes of both folders together, with
// a block for every folder they create, are held against 4 GiB and the free
// space before anything is written.

#include <optional>
#include <string>
#include <string_view>

#include "content/modpack_import.hpp"
#include "content/share_package.hpp"
#include "content/zip_subtree.hpp"
#include "core/error.hpp"
#include "runtime/app_handle.hpp"

namespace qt::content {

// The instance's busy mark is held from just after its creation to the end,
// with "game-state" "installing" and "stopped" around the work. A failure
// before the instance exists leaves nothing; after that the instance stays
// with what was done.
core::Result<ImportResult> import_shared_package(runtime::AppHandle& app, std::string_view name,
                                                 const ShareManifest& manifest,
                                                 const std::optional<std::string>& files);
core::Result<ImportResult> import_shared_package(runtime::AppHandle& app, std::string_view name,
                                                 const ShareManifest& manifest,
                                                 const std::optional<std::string>& files,
                                                 const UnpackSpace& free_space);

}  // namespace qt::content
