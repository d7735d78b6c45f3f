#pragma once
// Digests through OpenSSL, streamed so large files never sit in memory.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt::core::hash {

enum class Algo { Sha1, Sha256, Sha512 };

class Hasher {
 public:
  explicit Hasher(Algo algo);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  void update(std::string_view bytes);
  // Lower-case hex digest; the hasher cannot be used afterwards.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The digest of a regular file, read up to the size it states (files::read_stated).
Result<std::string> file_hex(const std::filesystem::path& path, Algo algo);

}  // namespace qt::core::hash

namespace qt::core {
using hash::sha1_hex;
}
