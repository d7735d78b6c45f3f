/*
 * Computes SHA digests as lower-case hex through OpenSSL's EVP interface. A Hasher is initialised
 * by its constructor, fed by update any number of times and ended by one finish_hex; the helpers
 * below run that sequence for a string or a file.
 */
#include "core/hash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/files.hpp"

namespace qt::core::hash {

struct Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Hasher::Hasher(Algo algo) : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  const EVP_MD* md = algo == Algo::Sha1 ? EVP_sha1() : algo == Algo::Sha256 ? EVP_sha256() : EVP_sha512();
  EVP_DigestInit_ex(impl_->ctx, md, nullptr);
}
Hasher::~Hasher() {
  // A moved-from Hasher has no impl_, so both pointers are tested.
  if (impl_ && impl_->ctx) EVP_MD_CTX_free(impl_->ctx);
}
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

std::string Hasher::finish_hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &len);
  static const char* digits = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // The high half of the byte comes first: 0xAF gives "a" and then "f".
    out[2 * i] = digits[md[i] >> 4];
    out[2 * i + 1] = digits[md[i] & 15];
  }
  return out;
}

std::string sha1_hex(std::string_view bytes) {
  Hasher h(Algo::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

std::string sha256_hex(std::string_view bytes) {
  Hasher h(Algo::Sha256);
  h.update(bytes);
  return h.finish_hex();
}

Result<std::string> file_hex(const std::filesystem::path& path, Algo algo) {
  int fd = TRY(files::open_regular(path));
  Hasher h(algo);
  auto r = files::read_stated(fd, path, [&](std::string_view chunk) -> Status {
    h.update(chunk);
    return {};
  });
  ::close(fd);
  // Checked after the close, so a failed read does not leak the descriptor; the unfinished digest
  // is dropped.
  if (!r) return fail(r.error());
  return h.finish_hex();
}

}  // namespace qt::core::hash
