#pragma once
// Reading zip and gzip-compressed tar archives through libarchive, from
// memory or from an open file. Entries come one at a time; their content is
// streamed, never held whole. Errors are the library's texts: each caller
// decides which kind of AppError they become.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct archive;

namespace qt {

struct ArchiveEntry {
  enum class Type { File, Directory, Symlink, Hardlink, Other };
  std::string name;      // as the archive stores it
  Type type = Type::Other;
  uint32_t mode = 0;     // permission bits
  int64_t mtime = 0;     // seconds since the epoch
  bool has_mtime = false;
  std::string link;      // symlink text or hard-link target
  bool encrypted = false;
};

class ArchiveReader {
 public:
  enum class Kind { Zip, TarGz };

  // The bytes must outlive the reader.
  static std::expected<ArchiveReader, std::string> over_memory(std::string_view bytes, Kind kind);
  // Takes ownership of the descriptor of a regular file.
  static std::expected<ArchiveReader, std::string> over_fd(int fd, Kind kind);

  ArchiveReader(ArchiveReader&& other) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) = delete;
  ArchiveReader(const ArchiveReader&) = delete;
  ~ArchiveReader();

  // The next entry's header; nullopt after the last one.
  std::expected<std::optional<ArchiveEntry>, std::string> next();
  // Streams the current entry's content; a sink returning false stops early.
  std::expected<void, std::string> read_data(const std::function<bool(std::string_view)>& sink);

 private:
  ArchiveReader(struct archive* a, int fd) : a_(a), fd_(fd) {}
  std::string error_text() const;

  struct archive* a_ = nullptr;
  int fd_ = -1;
};

}  // namespace qt
