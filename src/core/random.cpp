/*
 * Draws bytes from the kernel and writes them as lower-case hex, either plain or laid out as a
 * UUID.
 */
#include "core/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <fmt/format.h>
#include <stdexcept>
#include <vector>

namespace qt::core::random {

namespace {
void fill(uint8_t* p, size_t n) {
  size_t off = 0;
  while (off < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `off` until the buffer is full.
    ssize_t r = ::getrandom(p + off, n - off, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    off += static_cast<size_t>(r);
  }
}
}  // namespace

std::string hex(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  fill(b.data(), b.size());
  std::string out;
  out.reserve(bytes * 2);
  for (auto x : b) out += fmt::format("{:02x}", x);
  return out;
}

std::string uuid_v4() {
  uint8_t b[16];
  fill(b, sizeof b);
  // The top four bits become version 4 and those of byte 8 the variant 10: 0xAB turns into 0x4B,
  // 0xFF into 0xBF.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += fmt::format("{:02x}", b[i]);
  }
  return s;
}

}  // namespace qt::core::random
