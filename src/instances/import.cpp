#include "instances/import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/folder_tally.hpp"
#include "core/paths.hpp"
#include "instances/copy.hpp"
#include "instances/export.hpp"
#include "instances/jvm_args.hpp"
#include "instances/records.hpp"

namespace qt::instances {

namespace fs = std::filesystem;

std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.empty()) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  // "C:" names a drive.
  auto letter = static_cast<unsigned char>(name[0]);
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(letter)) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    auto part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Deeper than any real archive nests: each folder on the way costs a block.
  const bool folder = name.back() == '/' || name.back() == '\\';
  if (core::too_deep(parts.size(), folder)) return std::nullopt;
  fs::path out;
  for (auto p : parts) out /= fs::path(std::string(p));
  return out;
}

state::InstanceSettings imported_settings(state::InstanceSettings manifest) {
  manifest.java_path.reset();
  manifest.jvm_args = filter_imported_jvm_args(manifest.jvm_args).kept;
  return manifest;
}

namespace {

constexpr uint64_t kBlock = 4096;

using core::add_capped;
uint64_t whole_blocks(uint64_t bytes) { return add_capped(bytes, kBlock - 1) / kBlock * kBlock; }

// The bytes a file entry writes: a link's text, or the declared size, which
// the reader holds its data to.
core::Result<uint64_t> declared_bytes(const core::ArchiveEntry& entry) {
  if (entry.type == core::ArchiveEntry::Type::Symlink) return entry.link.size();
  if (!entry.size) return core::fail(core::AppError::zip("Eintrag ohne Größenangabe: " + entry.name));
  return *entry.size;
}

core::Status write_entry_file(core::ArchiveReader& reader, const core::ArchiveEntry& entry, const fs::path& target) {
  TRY(core::files::create_dirs(target.parent_path()));
  // A file of the same name from an earlier entry is replaced; nothing here
  // is ever a link, and none is followed.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return core::fail(core::io_error_from_errno(errno));
  core::Status failed = {};
  if (entry.type == core::ArchiveEntry::Type::Symlink) {
    // Stored modes are not applied: a link entry becomes a file holding its text.
    failed = core::files::write_all(fd, entry.link);
  } else {
    failed = reader.copy_data_to(fd);
  }
  if (::close(fd) != 0 && failed) failed = core::fail(core::io_error_from_errno(errno));
  return failed;
}

core::Status unpack_into(const fs::path& archive, const fs::path& temp) {
  auto reader = TRY(core::ArchiveReader::open(archive, core::ArchiveReader::Kind::Zip));
  TRY(core::files::create_dirs(temp));
  while (auto entry = TRY(reader.next())) {
    if (entry->encrypted) return core::fail(core::AppError::zip("Verschlüsselter Eintrag: " + entry->name));
    auto rel = safe_entry_path(entry->name);
    if (!rel) continue;  // unsafe names are skipped without a message
    fs::path target = temp / *rel;
    if (!rel->empty() && !core::paths::is_within(temp, target)) continue;
    if (entry->is_folder() || rel->empty()) {
      TRY(core::files::create_dirs(target));
      continue;
    }
    TRY(declared_bytes(*entry));
    TRY(write_entry_file(reader, *entry, target));
  }
  return {};
}

}  // namespace

namespace {

// What the entries unpack_into() writes state, and what they occupy at the peak.
struct Unpacked {
  uint64_t stated = 0;
  uint64_t peak = 0;
};

core::Result<Unpacked> unpacked_sizes(const fs::path& archive) {
  auto reader = TRY(core::ArchiveReader::open(archive, core::ArchiveReader::Kind::Zip));
  Unpacked out;
  core::FolderTally folders;
  while (auto entry = TRY(reader.next())) {
    // The entries unpack_into() writes, no others.
    auto rel = safe_entry_path(entry->name);
    if (!rel) continue;
    bool folder = entry->is_folder() || rel->empty();
    const uint64_t bytes = folder ? 0 : TRY(declared_bytes(*entry));
    // Every folder the name creates, named or implied, takes a block once.
    const uint64_t folder_bytes = folders.add(*rel, folder) * core::kFolderBytes;
    const uint64_t on_disk = add_capped(folder ? 0 : whole_blocks(bytes), folder_bytes);
    // The game folder is copied while the temporary folder still holds it.
    bool in_game = !rel->empty() && *rel->begin() == "minecraft" && (folder || rel->has_parent_path());
    out.stated = add_capped(out.stated, add_capped(bytes, folder_bytes));
    out.peak = add_capped(out.peak, in_game ? add_capped(on_disk, on_disk) : on_disk);
  }
  return out;
}

}  // namespace

core::Result<uint64_t> import_space_needed(const fs::path& archive) {
  const auto sizes = TRY(unpacked_sizes(archive));
  return add_capped(sizes.peak, core::unpack_reserve(sizes.peak));
}

core::Result<state::Instance> import_instance(state::AppState& state, const fs::path& archive) {
  return import_instance(state, archive, core::files::free_space);
}

core::Result<state::Instance> import_instance(state::AppState& state, const fs::path& archive,
                                              const FreeSpace& free_space) {
  auto manifest = TRY(core::read_zip_entry_string(archive, kExportManifestName));
  if (!manifest) return core::fail(core::AppError::install("Das ist kein QUARRYTIDE-Instanz-Export."));
  auto settings = TRY(core::json::from_text<state::InstanceSettings>(*manifest));
  const auto sizes = TRY(unpacked_sizes(archive));
  const uint64_t free = TRY(free_space(state.data_dir));
  TRY(core::check_unpack_space(sizes.peak, core::unpack_reserve(sizes.peak), free));
  const uint64_t archive_bytes = TRY(core::files::file_size(archive));
  TRY(core::check_unpack_ratio(sizes.stated, archive_bytes));
  auto imported = imported_settings(std::move(settings));
  TRY(instance_name(imported.name));

  // The files first, the row last: until the row exists the instance is in
  // no list. The marker tells the next start-up to remove the folder if
  // this run ends before it is complete.
  const auto id = new_instance_id();
  TRY(mark_unfinished(state.data_dir, id));
  const auto temp = state.data_dir / "cache" / (std::string(kImportFolderPrefix) + id);
  auto created = [&]() -> core::Result<state::Instance> {
    TRY(unpack_into(archive, temp));
    std::error_code ec;
    auto game = temp / "minecraft";
    if (fs::exists(fs::symlink_status(game, ec))) TRY(copy_dir_all(game, state::instance_game_dir(state.data_dir, id)));
    return create_instance(state, id, imported, Creation::Unfinished);
  }();
  std::error_code ec;
  fs::remove_all(temp, ec);  // a failure to clean up is ignored
  if (!created) {
    (void)delete_instance(state, id);
    return core::fail(created.error());
  }
  finish_instance(state.data_dir, id);
  return state::load_instance(state, id);
}

}  // namespace qt::instances
