#include "core/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "core/files.hpp"
#include "core/utf8.hpp"

namespace qt::core {

namespace {

// libarchive converts names it knows to be UTF-8 (a zip entry's UTF-8 flag, a
// pax path) into the calling thread's locale, and in the plain C locale a
// non-ASCII name is lost; names without such a mark pass through as bytes.
// Under a UTF-8 locale both stay the archive's bytes, so the reader switches
// to one for this thread while libarchive handles names.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

class Utf8Names {
 public:
  Utf8Names() {
    if (auto l = utf8_locale()) previous_ = uselocale(l);
  }
  ~Utf8Names() {
    if (previous_) uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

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

std::string error_text(struct archive* a) {
  const char* s = a ? archive_error_string(a) : nullptr;
  return s ? std::string(s) : std::string("unreadable archive");
}

}  // namespace

bool ArchiveEntry::is_folder() const {
  return type == Type::Directory || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

Result<ArchiveReader> ArchiveReader::opened(struct archive* a, int fd, int rc) {
  if (rc != ARCHIVE_OK) {
    auto e = error_text(a);
    archive_read_free(a);
    if (fd >= 0) ::close(fd);
    return fail(AppError::zip(e));
  }
  return ArchiveReader(a, fd);
}

Result<ArchiveReader> ArchiveReader::open(const std::filesystem::path& path, Kind kind) {
  int fd = TRY(files::open_regular(path));
  struct archive* a = new_reader(kind);
  if (!a) {
    ::close(fd);
    return fail(AppError::zip("out of memory"));
  }
  Utf8Names names;
  return opened(a, fd, archive_read_open_fd(a, fd, 65536));
}

Result<ArchiveReader> ArchiveReader::over_memory(std::string_view bytes, Kind kind) {
  struct archive* a = new_reader(kind);
  if (!a) return fail(AppError::zip("out of memory"));
  Utf8Names names;
  return opened(a, -1, archive_read_open_memory(a, bytes.data(), bytes.size()));
}

ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : a_(other.a_),
      fd_(other.fd_),
      current_encrypted_(other.current_encrypted_),
      current_name_(std::move(other.current_name_)),
      current_size_(other.current_size_) {
  other.a_ = nullptr;
  other.fd_ = -1;
}

ArchiveReader::~ArchiveReader() {
  if (a_) archive_read_free(a_);
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
  Utf8Names names;
  struct archive_entry* e = nullptr;
  int rc = archive_read_next_header(a_, &e);
  if (rc == ARCHIVE_EOF) return std::optional<ArchiveEntry>{};
  if (rc < ARCHIVE_WARN) return fail(AppError::zip(error_text(a_)));
  ArchiveEntry out;
  const char* name = archive_entry_pathname(e);
  out.name = name ? name : "";
  const char* hard = archive_entry_hardlink(e);
  const char* sym = archive_entry_symlink(e);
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
  if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0)
    out.size = static_cast<uint64_t>(archive_entry_size(e));
  current_encrypted_ = out.encrypted;
  current_name_ = out.name;
  current_size_ = out.size;
  return out;
}

Status ArchiveReader::read_data(const std::function<bool(std::string_view)>& sink) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  static const char zeros[4096] = {};
  while (true) {
    int rc = archive_read_data_block(a_, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) {
      // A method or encryption the library cannot decode is the archive's
      // fault; anything else (a bad CRC arrives as a warning) is damaged data.
      auto text = error_text(a_);
      if (current_encrypted_ || text.find("Unsupported") != std::string::npos ||
          text.find("ncrypt") != std::string::npos)
        return fail(AppError::zip(text));
      return fail(AppError::io(text));
    }
    // A header that declares less than the data holds is a lie: nothing past
    // the declared size is handed out (libarchive would notice the mismatch
    // only at the end, after all of it).
    if (current_size_ && (offset < 0 || static_cast<uint64_t>(offset) > *current_size_ ||
                          size > *current_size_ - static_cast<uint64_t>(offset)))
      return fail(AppError::io(
          fmt::format("Eintrag {} ist größer als angegeben ({} Bytes)", current_name_, *current_size_)));
    // Sparse holes arrive as a jump in the offset.
    while (written < offset) {
      size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - written, sizeof zeros));
      if (!sink(std::string_view(zeros, n))) return {};
      written += static_cast<la_int64_t>(n);
    }
    if (size > 0 && !sink(std::string_view(static_cast<const char*>(buf), size))) return {};
    written += static_cast<la_int64_t>(size);
  }
}

Result<std::string> ArchiveReader::read_content() {
  std::string bytes;
  TRY(read_data([&](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  }));
  return bytes;
}

Status ArchiveReader::copy_data_to(int fd) {
  Status written;
  TRY(read_data([&](std::string_view chunk) {
    written = files::write_all(fd, chunk);
    return written.has_value();
  }));
  return written;
}

Result<std::optional<ArchiveEntry>> ArchiveReader::next_named(std::string_view name) {
  while (auto entry = TRY(next()))
    if (entry->name == name) return entry;
  return std::optional<ArchiveEntry>{};
}

Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name, uint64_t max_bytes) {
  auto reader = TRY(ArchiveReader::open(archive, ArchiveReader::Kind::Zip));
  std::optional<std::string> found;
  auto too_large = [&] {
    return fail(AppError::zip(fmt::format("{} ist zu groß (über {} MiB).", name, max_bytes / (1024 * 1024))));
  };
  while (auto entry = TRY(reader.next_named(name))) {
    if (entry->encrypted) return fail(AppError::zip("Verschlüsselter Eintrag: " + std::string(name)));
    if (entry->size && *entry->size > max_bytes) return too_large();
    // A later entry of the same name wins, as in a lookup by name.
    std::string bytes;
    bool over = false;
    TRY(reader.read_data([&](std::string_view chunk) {
      over = chunk.size() > max_bytes - bytes.size();
      if (!over) bytes.append(chunk);
      return !over;
    }));
    if (over) return too_large();
    found = utf8::lossy(bytes);
  }
  return found;
}

Result<bool> extract_zip_entry_to_file(const std::filesystem::path& archive_path, std::string_view entry,
                                       const std::filesystem::path& target,
                                       const std::function<Result<uint64_t>(const std::filesystem::path&)>& free_space) {
  auto reader = TRY(ArchiveReader::open(archive_path, ArchiveReader::Kind::Zip));
  auto found = TRY(reader.next_named(entry));
  if (!found) return false;
  if (found->encrypted) return fail(AppError::zip(fmt::format("Eintrag {} ist verschlüsselt", entry)));

  // The reader hands out no more than the entry states, so that much and
  // what is kept free beside it are all the copy may need.
  const uint64_t stated = found->size.value_or(0);
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const uint64_t free = TRY(free_space(files::existing_ancestor(folder)));
  TRY(check_unpack_space(stated, unpack_reserve(stated), free));
  TRY(files::create_dirs(folder));

  const auto temp = files::temp_beside(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error_from_errno(errno));
  Status written = reader.copy_data_to(fd);
  // Whatever kept the entry from being read, its bytes are not there.
  if (!written) written = fail(AppError::io(written.error().payload()));
  if (written && ::fsync(fd) != 0) written = fail(io_error_from_errno(errno));
  if (::close(fd) != 0 && written) written = fail(io_error_from_errno(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(io_error_from_errno(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return fail(written.error());
  }
  return true;
}

uint64_t unpack_reserve(uint64_t bytes) { return std::clamp(bytes / 10, kMinUnpackReserve, kMaxUnpackReserve); }

namespace {
constexpr uint64_t kMiB = 1024 * 1024;
}  // namespace

Status check_unpack_space(uint64_t bytes, uint64_t reserve, uint64_t free) {
  if (add_capped(bytes, reserve) <= free) return {};
  return fail(AppError::install(
      fmt::format("Nicht genug Speicherplatz für den Import: {} MB für die Dateien und {} MB Reserve benötigt, {} MB frei.",
                  mib_up(bytes), mib_up(reserve), free / kMiB)));
}

Status check_unpack_ratio(uint64_t stated, uint64_t archive_bytes) {
  const bool packed_tighter = archive_bytes < UINT64_MAX / kMaxUnpackRatio && stated > archive_bytes * kMaxUnpackRatio;
  if (stated <= kUnpackRatioFrom || !packed_tighter) return {};
  return fail(AppError::install(
      fmt::format("Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe ({} MB aus {} MB, höchstens das {}-Fache).",
                  stated / kMiB, mib_up(archive_bytes), kMaxUnpackRatio)));
}

}  // namespace qt::core
