#pragma once
// Copying one folder of a zip archive into a folder on disk: the overrides of
// a modpack, the configuration of a shared package.
//
// Entry names come from whoever built the archive. An entry is written only
// when its name, and its name below the folder, stay inside (no NUL, no
// absolute or drive name, no ".." above the top, no more than
// core::kMaxNameFolders folders deep); links and other special entries are
// never written, and nothing is written through a link that already stands
// in the target. Unsafe entries are skipped without a message.
//
// Before anything is written, the sizes the selected entries declare and a
// block for every folder they create (named or implied by a deeper name,
// each once) are added up and held against a bound of 4 GiB, the free
// space of the target's file system (core::unpack_reserve left over) and
// the archive's own size (core::check_unpack_ratio); no entry writes more
// than it declares.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "download/download.hpp"
#include "download/progress.hpp"
#include "state/app_state.hpp"

namespace qt::content {

// The most an archive's selected entries may declare in total.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{4} << 30;

// The space left on the file system of a folder (core::files::free_space).
using UnpackSpace = std::function<core::Result<uint64_t>(const std::filesystem::path&)>;

// The match prefix of a folder name: trailing "/" removed, one appended.
std::string subtree_match_prefix(std::string_view prefix);

// Copies every entry below `prefix` into `target` (folder name dropped;
// entries matched after "\" became "/", case-sensitive) and returns the
// number of files written; folder entries create folders and do not count.
// Io when the archive can't be opened or an entry can't be written or fails
// to decompress or runs past its declared size (that file is not left
// behind); Zip for a damaged archive; Install "Das Archiv ist entpackt zu
// groß ({} MB, höchstens 4096 MB).", the space error of
// core::check_unpack_space or the ratio error of core::check_unpack_ratio,
// in this order, before anything is written.
core::Result<uint64_t> extract_zip_subtree(const std::filesystem::path& archive, std::string_view prefix,
                                           const std::filesystem::path& target);
core::Result<uint64_t> extract_zip_subtree(const std::filesystem::path& archive, std::string_view prefix,
                                           const std::filesystem::path& target, const UnpackSpace& free_space);

// Several folders of one archive, each into its own target, in order; the
// sizes of all of them are checked together (against the first target's
// file system) before the first is written. The first failure ends it.
struct Subtree {
  std::string prefix;
  std::filesystem::path target;
};
core::Status extract_zip_subtrees(const std::filesystem::path& archive, const std::vector<Subtree>& parts,
                                  const UnpackSpace& free_space);

// Reports "Konfiguration entpacken" (0 of 0) once, then extracts each prefix
// in order into the instance's game directory; the sizes of all prefixes are
// checked together before the first is written. The first failure ends it.
core::Status extract_pack_overrides(state::AppState& state, std::string_view instance_id,
                                    const std::filesystem::path& archive, const std::vector<std::string>& prefixes,
                                    const download::ProgressReporter& reporter);
core::Status extract_pack_overrides(state::AppState& state, std::string_view instance_id,
                                    const std::filesystem::path& archive, const std::vector<std::string>& prefixes,
                                    const download::ProgressReporter& reporter, const UnpackSpace& free_space);

// Before a pack's first download: the overrides below these prefixes and
// the pack's downloads (the sizes their records declare; one without a size
// counts nothing here) held together against the free space of the
// instance's game folder, with the reserve for both kept free beyond them;
// the overrides alone against 4 GiB and the archive's size. Errors as
// extract_zip_subtree gives them, before anything is fetched or written.
core::Status check_pack_space(state::AppState& state, std::string_view instance_id, const std::filesystem::path& archive,
                              const std::vector<std::string>& prefixes, const std::vector<download::DownloadJob>& downloads,
                              const UnpackSpace& free_space);

}  // namespace qt::content
