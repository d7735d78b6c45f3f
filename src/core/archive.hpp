#pragma once
// The one reader of zip and gzip-compressed tar archives (libarchive), from a
// file or from memory. Entries come one at a time, zip entries in the order
// of the central directory; their content is streamed, never held whole.
// Entry names and link texts are the archive's bytes, whatever the process
// locale. Data that is damaged or fails its CRC-32 is an error, never a
// warning, and so is data that runs past the size its header declares: no
// more than that size is ever handed out. Checking names before they touch
// the disk, and sizes before they fill it, is the caller's job.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/files.hpp"

struct archive;

namespace qt::core {

struct ArchiveEntry {
  enum class Type { File, Directory, Symlink, Hardlink, Other };
  std::string name;      // as the archive stores it
  Type type = Type::Other;
  uint32_t mode = 0;     // permission bits
  int64_t mtime = 0;     // seconds since the epoch
  bool has_mtime = false;
  std::string link;      // symlink text or hard-link target
  bool encrypted = false;
  // The uncompressed size the header declares; none when it declares none.
  // Zip entries (read by their central directory) and tar entries always
  // have one; a link's is 0, its text is in `link`.
  std::optional<uint64_t> size;

  // A folder by its stored type or by the name's last character ("/" or "\").
  bool is_folder() const;
};

class ArchiveReader {
 public:
  enum class Kind { Zip, TarGz };

  // Io when the file cannot be opened, Zip when it is no such archive.
  static Result<ArchiveReader> open(const std::filesystem::path& path, Kind kind);
  // Zip when the bytes are no such archive. The bytes must outlive the reader.
  static Result<ArchiveReader> over_memory(std::string_view bytes, Kind kind);

  ArchiveReader(ArchiveReader&& other) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) = delete;
  ArchiveReader(const ArchiveReader&) = delete;
  ~ArchiveReader();

  // The next entry's header; none after the last. Zip on a damaged directory.
  Result<std::optional<ArchiveEntry>> next();
  // Streams the current entry's content. Zip when it cannot be decoded
  // (method, encryption), Io when its data is damaged or fails its CRC-32,
  // and Io as soon as it runs past the declared size (the bytes beyond are
  // never handed out). A sink returning false stops early without an error.
  Status read_data(const std::function<bool(std::string_view)>& sink);
  // The current entry's whole content; errors as read_data() gives them.
  Result<std::string> read_content();
  // Streams the current entry's content into an open file, never more bytes
  // than the entry declares. Errors as read_data() gives them; Io when
  // writing fails, which ends the copy.
  Status copy_data_to(int fd);
  // Skips to the next entry of exactly this name (byte for byte, no search
  // in folders); none after the last. Errors as next() gives them.
  Result<std::optional<ArchiveEntry>> next_named(std::string_view name);

 private:
  ArchiveReader(struct archive* a, int fd) : a_(a), fd_(fd) {}
  static Result<ArchiveReader> opened(struct archive* a, int fd, int rc);

  struct archive* a_ = nullptr;
  int fd_ = -1;
  bool current_encrypted_ = false;
  std::string current_name_;
  std::optional<uint64_t> current_size_;
};

// ---- before an archive is unpacked -----------------------------------------

// A sum of sizes that stops at the largest value instead of wrapping round.
constexpr uint64_t add_capped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
// Bytes as whole MiB, rounded up: what a message names as needed.
constexpr uint64_t mib_up(uint64_t bytes) { return add_capped(bytes, (uint64_t{1} << 20) - 1) >> 20; }

// What an unpacking keeps free beyond the bytes it writes: a tenth of them,
// at least 64 MiB and at most 1 GiB. The system and the game need room of
// their own after an import, and the file system's own overhead grows with
// the bytes written; a small import on a fairly full disk still fits.
inline constexpr uint64_t kMinUnpackReserve = uint64_t{64} << 20;
inline constexpr uint64_t kMaxUnpackReserve = uint64_t{1} << 30;
uint64_t unpack_reserve(uint64_t bytes);

// Install "Nicht genug Speicherplatz für den Import: {bytes} MB für die
// Dateien und {reserve} MB Reserve benötigt, {free} MB frei." (bytes and
// reserve rounded up, free rounded down) when `bytes` and `reserve` together
// pass `free`.
Status check_unpack_space(uint64_t bytes, uint64_t reserve, uint64_t free);

// Install "Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe
// ({stated} MB aus {archive} MB, höchstens das 200-Fache)." (stated rounded
// down, the archive's size up) when what the
// entries state passes 1 GiB and 200 times the archive's own size. Real
// exports stay far below that ratio as a whole (worlds and mods hardly pack
// at all), even where one log of repeated lines packs 300:1, so the rule
// looks at the archive as a whole, never at one entry.
inline constexpr uint64_t kMaxUnpackRatio = 200;
inline constexpr uint64_t kUnpackRatioFrom = uint64_t{1} << 30;
Status check_unpack_ratio(uint64_t stated, uint64_t archive_bytes);

// The longest entry read whole as text: generous for a pack's index (the
// largest real ones hold a few MB), small enough that a stranger's archive
// can't fill the memory with one.
inline constexpr uint64_t kMaxEntryTextBytes = uint64_t{16} << 20;

// One entry by its exact name (byte for byte, "/" the only separator, no
// search in folders) as text, ill-formed UTF-8 replaced by U+FFFD (a
// byte-order mark stays); none when there is no such entry. Opens the
// archive anew on every call. Errors as ArchiveReader gives them; Zip for
// an encrypted entry, and Zip "{name} ist zu groß (über {} MiB)." for an
// entry that declares or holds more than `max_bytes`, refused before more
// than that is read.
Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name,
                                                         uint64_t max_bytes = kMaxEntryTextBytes);

// Copies the archive entry of exactly this name ("/"-separated, case-sensitive)
// to `target`, creating its folders and replacing a file that is there. The
// content is streamed to a temporary file beside the target, never more than
// the entry states, and renamed into place once whole; before that the stated
// size and unpack_reserve() of it must be free where the target goes
// (`free_space` asks), else check_unpack_space() refuses it and nothing is
// created. False when the archive has no such entry (nothing is created). Io
// when the archive cannot be opened, the entry cannot be read, runs past its
// stated size or its CRC is wrong, or the target cannot be written (no
// temporary file is left); Zip when the file is no ZIP archive or the entry
// cannot be opened (encrypted).
Result<bool> extract_zip_entry_to_file(
    const std::filesystem::path& archive, std::string_view entry, const std::filesystem::path& target,
    const std::function<Result<uint64_t>(const std::filesystem::path&)>& free_space = files::free_space);

}  // namespace qt::core
