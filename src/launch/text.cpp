#include "launch/text.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace qt::launch {

namespace {
// Length of the character at `i` (1 for a byte that is no UTF-8) and whether it is white space.
size_t step(std::string_view s, size_t i, bool& space) {
  uint32_t cp = 0;
  size_t n = utf8::decode(s, i, cp);
  space = n > 0 && utf8::is_white_space(cp);
  return n > 0 ? n : 1;
}
}  // namespace

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    bool space;
    size_t n = step(s, i, space);
    if (!space) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view utf8_head(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}
}  // namespace qt::launch
