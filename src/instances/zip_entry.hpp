#pragma once
// Reading ZIP archives that come from elsewhere: entries in the order of the
// central directory, names as UTF-8 whatever the locale, and data that must
// match its CRC-32 (a mismatch is an error, not a warning).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct archive;

namespace qt {

struct ZipEntryInfo {
  std::string name;        // as stored
  bool directory = false;  // by the name's last character or the stored type
  bool symlink = false;    // stored as a link; `link` holds its text
  std::string link;
  bool encrypted = false;
};

class ZipReader {
 public:
  // Io when the file cannot be opened, Zip when it is no archive.
  static Result<ZipReader> open(const std::filesystem::path& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) = delete;
  ~ZipReader();

  // The next entry; none after the last. Zip on a damaged directory.
  Result<std::optional<ZipEntryInfo>> next();
  // Streams the current entry; Zip when it cannot be decoded (method,
  // encryption), Io when its data is damaged or fails its CRC-32. A sink
  // returning false stops early without an error.
  Status read_data(const std::function<bool(std::string_view)>& sink);

 private:
  ZipReader(struct archive* a, int fd) : a_(a), fd_(fd) {}
  struct archive* a_ = nullptr;
  int fd_ = -1;
};

// One entry by its exact name (byte for byte, "/" the only separator, no
// search in folders) as text, ill-formed UTF-8 replaced by U+FFFD (a
// byte-order mark stays); none when there is no such entry. Opens the
// archive anew on every call.
Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name);

}  // namespace qt
