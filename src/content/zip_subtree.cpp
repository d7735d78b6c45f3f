/*
 * Unpacking runs in two passes over the archive: the first reads entry headers and adds up what
 * they declare, the second writes the content. Each pass opens the archive anew, and both choose
 * entries through select_entry with the same match prefix, so everything written was counted
 * before. check_space stands between them and has to come first, because a refusal there leaves
 * the target untouched. The pack functions turn their prefixes into parts that share one game
 * directory; check_pack_space runs only the counting and the check, with the downloads added.
 */
#include "content/zip_subtree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/folder_tally.hpp"
#include "core/paths.hpp"
#include "instances/import.hpp"
#include "state/instance_row.hpp"

namespace qt::content {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

using core::add_capped;

// Where an entry goes below the target, or none when it is not copied.
struct Selected {
  fs::path rel;
  bool folder = false;
};

// With match "overrides/", the name "overrides\config\a.txt" becomes "overrides/config/a.txt" and
// its rest "config/a.txt" is what gets placed below the target.
std::optional<Selected> select_entry(const core::ArchiveEntry& entry, std::string_view match) {
  using Type = core::ArchiveEntry::Type;
  if (!instances::safe_entry_path(entry.name)) return std::nullopt;
  std::string name = entry.name;
  for (auto& c : name)
    if (c == '\\') c = '/';
  // A name equal to the match is the folder's own entry, with nothing left to place. The match
  // ends in "/", so "overrides2/a.txt" is not taken for "overrides/".
  if (!name.starts_with(match) || name.size() == match.size()) return std::nullopt;
  // The rest needs a check of its own: "overrides/../a.txt" stays inside the archive's top, but
  // its rest "../a.txt" would leave the target.
  auto rel = instances::safe_entry_path(std::string_view(name).substr(match.size()));
  if (!rel || rel->empty()) return std::nullopt;
  const bool folder = entry.is_folder();
  // Links, devices and the like are never written, neither as what they are nor as files.
  if (!folder && entry.type != Type::File) return std::nullopt;
  return Selected{std::move(*rel), folder};
}

// The bytes the entries below `match` declare and a block for every folder
// they create, named or implied, each once; Zip for a file entry that
// declares no size.
core::Result<uint64_t> declared_total(const fs::path& archive, std::string_view match) {
  auto reader = TRY(core::ArchiveReader::open(archive, core::ArchiveReader::Kind::Zip));
  uint64_t total = 0;
  core::FolderTally folders;
  while (auto entry = TRY(reader.next())) {
    auto sel = select_entry(*entry, match);
    if (!sel) continue;
    // Files are added as well, since their names can imply folders that have no entry of their
    // own.
    folders.add(sel->rel, sel->folder);
    if (sel->folder) continue;
    // The reader limits content only by a declared size, so an entry without one could write past
    // the checked total. It refuses the whole archive.
    if (!entry->size) return core::fail(core::AppError::zip("Eintrag ohne Größenangabe: " + entry->name));
    // Two entries of the same name both count, although the second replaces the first on disk; the
    // total can be too high but not too low.
    total = add_capped(total, *entry->size);
  }
  return add_capped(total, folders.bytes());
}

// The entries' total against the bound, the entries and `also` (bytes the
// same file system must hold besides) against the free space, then the
// entries against the archive's own size.
core::Status check_space(const fs::path& archive, uint64_t total, uint64_t also, const fs::path& target,
                         const UnpackSpace& free_space) {
  // Rounding up keeps the message sensible just past the bound: 4 GiB and one byte reads as 4097
  // MB, not 4096.
  if (total > kMaxUnpackedBytes)
    return core::fail(core::AppError::install(fmt::format("Das Archiv ist entpackt zu groß ({} MB, höchstens {} MB).",
                                                          add_capped(total, kMiB - 1) / kMiB, kMaxUnpackedBytes / kMiB)));
  // The target may not exist yet, so the nearest folder that does is asked.
  const uint64_t free = TRY(free_space(core::files::existing_ancestor(target)));
  const uint64_t bytes = add_capped(total, also);
  // The reserve is taken from the sum: 2000 MiB of entries and 1000 MiB besides need 300 MiB of
  // reserve, 3300 MiB free in all.
  TRY(core::check_unpack_space(bytes, core::unpack_reserve(bytes), free));
  const uint64_t archive_bytes = TRY(core::files::file_size(archive));
  // `also` stays out here, as those bytes don't come from the archive.
  return core::check_unpack_ratio(total, archive_bytes);
}

// What the selected entries of every part declare together.
core::Result<uint64_t> parts_total(const fs::path& archive, const std::vector<Subtree>& parts) {
  uint64_t total = 0;
  for (const auto& part : parts) {
    const uint64_t declared = TRY(declared_total(archive, subtree_match_prefix(part.prefix)));
    total = add_capped(total, declared);
  }
  return total;
}

// All parts share one target, so where two prefixes hold the same relative file, the later prefix
// wins.
std::vector<Subtree> override_parts(const fs::path& game_dir, const std::vector<std::string>& prefixes) {
  std::vector<Subtree> parts;
  for (const auto& prefix : prefixes) parts.push_back({prefix, game_dir});
  return parts;
}

// The entry's content through a temporary file of its own, renamed onto the
// output (a link standing there is replaced, never followed).
core::Status write_file_entry(core::ArchiveReader& reader, const fs::path& out) {
  TRY(core::files::create_dirs(out.parent_path()));
  // Beside the output, the temporary file is on the same file system, which rename needs.
  const fs::path temp = core::files::temp_beside(out, "part");
  // O_EXCL makes an existing file or link of that name an error instead of writing into it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return core::fail(core::io_error_from_errno(errno));
  core::Status done = reader.copy_data_to(fd);
  // The close runs even after a failed copy; its own error counts only when none came before.
  if (::close(fd) != 0 && done) done = core::fail(core::io_error_from_errno(errno));
  std::error_code ec;
  if (done) {
    fs::rename(temp, out, ec);
    if (ec) done = core::fail(core::AppError::io(ec.message()));
  }
  // `ec` is reused and ignored here, so a failed removal doesn't hide the first error.
  if (!done) fs::remove(temp, ec);
  return done;
}

core::Result<uint64_t> write_subtree(const fs::path& archive, std::string_view match, const fs::path& target) {
  auto reader = TRY(core::ArchiveReader::open(archive, core::ArchiveReader::Kind::Zip));
  uint64_t written = 0;
  while (auto entry = TRY(reader.next())) {
    auto sel = select_entry(*entry, match);
    if (!sel) continue;
    const fs::path out = target / sel->rel;
    // Entries skipped here were already counted by declared_total, which leaves the total an upper
    // limit.
    if (!core::paths::is_within(target, out) || core::paths::crosses_link(target, out)) continue;
    if (sel->folder) {
      TRY(core::files::create_dirs(out));
      continue;
    }
    // The content has to be read before the next call of next(), which moves the reader on.
    TRY(write_file_entry(reader, out));
    ++written;
  }
  return written;
}

}  // namespace

// "overrides" and "overrides//" both give "overrides/". An empty prefix gives "/", which does not
// stand for the whole archive.
std::string subtree_match_prefix(std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix) + "/";
}

core::Result<uint64_t> extract_zip_subtree(const fs::path& archive, std::string_view prefix, const fs::path& target) {
  return extract_zip_subtree(archive, prefix, target, core::files::free_space);
}

core::Result<uint64_t> extract_zip_subtree(const fs::path& archive, std::string_view prefix, const fs::path& target,
                                           const UnpackSpace& free_space) {
  const std::string match = subtree_match_prefix(prefix);
  const uint64_t total = TRY(declared_total(archive, match));
  TRY(check_space(archive, total, 0, target, free_space));
  return write_subtree(archive, match, target);
}

core::Status extract_pack_overrides(state::AppState& state, std::string_view instance_id, const fs::path& archive,
                                    const std::vector<std::string>& prefixes, const download::ProgressReporter& reporter) {
  return extract_pack_overrides(state, instance_id, archive, prefixes, reporter, core::files::free_space);
}

core::Status extract_pack_overrides(state::AppState& state, std::string_view instance_id, const fs::path& archive,
                                    const std::vector<std::string>& prefixes, const download::ProgressReporter& reporter,
                                    const UnpackSpace& free_space) {
  // Reported ahead of the space check, so it is also seen when the archive is then refused.
  download::emit_install_progress(reporter, "Konfiguration entpacken", 0, 0);
  return extract_zip_subtrees(archive, override_parts(state::instance_game_dir(state.data_dir, instance_id), prefixes),
                              free_space);
}

core::Status check_pack_space(state::AppState& state, std::string_view instance_id, const fs::path& archive,
                              const std::vector<std::string>& prefixes, const std::vector<download::DownloadJob>& downloads,
                              const UnpackSpace& free_space) {
  const fs::path game_dir = state::instance_game_dir(state.data_dir, instance_id);
  const uint64_t total = TRY(parts_total(archive, override_parts(game_dir, prefixes)));
  uint64_t fetched = 0;
  for (const auto& job : downloads) fetched = add_capped(fetched, job.size.value_or(0));
  // The downloads count towards the free space only; the later extraction checks again with the
  // entries alone.
  return check_space(archive, total, fetched, game_dir, free_space);
}

core::Status extract_zip_subtrees(const fs::path& archive, const std::vector<Subtree>& parts,
                                  const UnpackSpace& free_space) {
  // parts.front() below needs at least one part; with none, the archive isn't even opened.
  if (parts.empty()) return {};
  const uint64_t total = TRY(parts_total(archive, parts));
  TRY(check_space(archive, total, 0, parts.front().target, free_space));
  // Parts written before a failure stay on disk.
  for (const auto& part : parts) TRY(write_subtree(archive, subtree_match_prefix(part.prefix), part.target));
  return {};
}

}  // namespace qt::content
