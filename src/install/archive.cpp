/*
 * Wraps a libarchive read handle as a forward-only walk over an archive's entries. A caller opens
 * it with over_memory() or over_fd(), then calls next() until it gives an empty optional, with
 * read_data() in between for the entries whose content it wants. Both work on the same handle, so
 * read_data() belongs to the entry next() returned last.
 */
#include "install/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>

namespace qt {

namespace {

// Only the formats of the requested kind are enabled, so the handle does not guess among all that
// libarchive knows.
struct archive* new_reader(ArchiveReader::Kind kind) {
  struct archive* a = archive_read_new();
  if (!a) return nullptr;
  if (kind == ArchiveReader::Kind::Zip) {
    // Entries in the order of the central directory.
    archive_read_support_format_zip_seekable(a);
  } else {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
  }
  return a;
}

std::string text_of(struct archive* a, std::string_view fallback) {
  const char* s = a ? archive_error_string(a) : nullptr;
  return s ? std::string(s) : std::string(fallback);
}

}  // namespace

std::expected<ArchiveReader, std::string> ArchiveReader::over_memory(std::string_view bytes, Kind kind) {
  struct archive* a = new_reader(kind);
  if (!a) return std::unexpected("out of memory");
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    // The text is copied out first, because the library's string belongs to the handle freed next.
    std::string e = text_of(a, "unreadable archive");
    archive_read_free(a);
    return std::unexpected(e);
  }
  return ArchiveReader(a, -1);
}

// The descriptor is owned from the call on: both failure paths close it, so the caller must not.
std::expected<ArchiveReader, std::string> ArchiveReader::over_fd(int fd, Kind kind) {
  struct archive* a = new_reader(kind);
  if (!a) {
    ::close(fd);
    return std::unexpected("out of memory");
  }
  if (archive_read_open_fd(a, fd, 65536) != ARCHIVE_OK) {
    std::string e = text_of(a, "unreadable archive");
    archive_read_free(a);
    ::close(fd);
    return std::unexpected(e);
  }
  return ArchiveReader(a, fd);
}

ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept : a_(other.a_), fd_(other.fd_) {
  // Emptying the source keeps its destructor from freeing the handle and closing the descriptor a
  // second time.
  other.a_ = nullptr;
  other.fd_ = -1;
}

ArchiveReader::~ArchiveReader() {
  // The handle goes first, as it still refers to the descriptor.
  if (a_) archive_read_free(a_);
  if (fd_ >= 0) ::close(fd_);
}

std::string ArchiveReader::error_text() const { return text_of(a_, "unreadable archive"); }

std::expected<std::optional<ArchiveEntry>, std::string> ArchiveReader::next() {
  struct archive_entry* e = nullptr;
  int rc = archive_read_next_header(a_, &e);
  if (rc == ARCHIVE_EOF) return std::optional<ArchiveEntry>{};
  // libarchive's codes get lower with severity, so a mere warning passes and its header is still
  // used.
  if (rc < ARCHIVE_WARN) return std::unexpected(error_text());
  ArchiveEntry out;
  const char* name = archive_entry_pathname(e);
  out.name = name ? name : "";
  const char* hard = archive_entry_hardlink(e);
  const char* sym = archive_entry_symlink(e);
  // Tested before the file type, which does not tell a hard link apart from an ordinary file.
  if (hard) {
    out.type = ArchiveEntry::Type::Hardlink;
    out.link = hard;
  } else {
    switch (archive_entry_filetype(e)) {
      case AE_IFREG: out.type = ArchiveEntry::Type::File; break;
      case AE_IFDIR: out.type = ArchiveEntry::Type::Directory; break;
      case AE_IFLNK:
        out.type = ArchiveEntry::Type::Symlink;
        out.link = sym ? sym : "";
        break;
      default: out.type = ArchiveEntry::Type::Other; break;
    }
  }
  out.mode = static_cast<uint32_t>(archive_entry_perm(e));
  out.has_mtime = archive_entry_mtime_is_set(e) != 0;
  out.mtime = archive_entry_mtime(e);
  out.encrypted = archive_entry_is_encrypted(e) != 0;
  return out;
}

std::expected<void, std::string> ArchiveReader::read_data(const std::function<bool(std::string_view)>& sink) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  static const char zeros[4096] = {};
  while (true) {
    int rc = archive_read_data_block(a_, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    // A warning while reading data (a zip entry's bad CRC) means the bytes are wrong.
    if (rc != ARCHIVE_OK) return std::unexpected(error_text());
    // Sparse holes arrive as a jump in the offset.
    while (written < offset) {
      // Holes are filled in pieces of at most 4096 zeros: a jump from 0 to 10000 gives 4096, 4096
      // and 1808.
      size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - written, sizeof zeros));
      // A stop by the sink returns success, just like the end of the data, so a caller that needs
      // the difference has to note it in its sink.
      if (!sink(std::string_view(zeros, n))) return {};
      written += static_cast<la_int64_t>(n);
    }
    if (size > 0 && !sink(std::string_view(static_cast<const char*>(buf), size))) return {};
    written += static_cast<la_int64_t>(size);
  }
}

}  // namespace qt
