#include "instances/zip_entry.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.hpp"

namespace qt {

namespace {

// libarchive converts entry names to the calling thread's locale; in the
// plain C locale a non-ASCII name is lost. Names are read under a UTF-8
// locale for this thread only.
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

std::string error_text(struct archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unreadable archive";
}

}  // namespace

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_from_errno(errno));
  struct archive* a = archive_read_new();
  if (!a) {
    ::close(fd);
    return fail(AppError::zip("out of memory"));
  }
  archive_read_support_format_zip_seekable(a);
  Utf8Names names;
  if (archive_read_open_fd(a, fd, 65536) != ARCHIVE_OK) {
    auto e = error_text(a);
    archive_read_free(a);
    ::close(fd);
    return fail(AppError::zip(e));
  }
  return ZipReader(a, fd);
}

ZipReader::ZipReader(ZipReader&& o) noexcept : a_(o.a_), fd_(o.fd_) {
  o.a_ = nullptr;
  o.fd_ = -1;
}

ZipReader::~ZipReader() {
  if (a_) archive_read_free(a_);
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<ZipEntryInfo>> ZipReader::next() {
  Utf8Names names;
  struct archive_entry* e = nullptr;
  int rc = archive_read_next_header(a_, &e);
  if (rc == ARCHIVE_EOF) return std::optional<ZipEntryInfo>{};
  if (rc < ARCHIVE_WARN) return fail(AppError::zip(error_text(a_)));
  ZipEntryInfo info;
  const char* name = archive_entry_pathname(e);
  info.name = name ? name : "";
  info.directory = archive_entry_filetype(e) == AE_IFDIR ||
                   (!info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\'));
  if (archive_entry_filetype(e) == AE_IFLNK) {
    info.symlink = true;
    const char* link = archive_entry_symlink(e);
    info.link = link ? link : "";
  }
  info.encrypted = archive_entry_is_encrypted(e) != 0;
  return info;
}

Status ZipReader::read_data(const std::function<bool(std::string_view)>& sink) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int rc = archive_read_data_block(a_, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) {
      // A method or encryption the library cannot decode is the archive's
      // fault; anything else (a bad CRC arrives as a warning) is damaged data.
      auto text = error_text(a_);
      if (text.find("Unsupported") != std::string::npos || text.find("ncrypt") != std::string::npos)
        return fail(AppError::zip(text));
      return fail(AppError::io(text));
    }
    if (size > 0 && !sink(std::string_view(static_cast<const char*>(buf), size))) return {};
  }
}

Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name) {
  auto reader = TRY(ZipReader::open(archive));
  std::optional<std::string> found;
  while (auto entry = TRY(reader.next())) {
    if (entry->name != name) continue;
    if (entry->encrypted) return fail(AppError::zip("Verschlüsselter Eintrag: " + std::string(name)));
    std::string bytes;
    TRY(reader.read_data([&](std::string_view chunk) {
      bytes.append(chunk);
      return true;
    }));
    // A later entry of the same name wins, as in a lookup by name.
    found = utf8::lossy(bytes);
  }
  return found;
}

}  // namespace qt
