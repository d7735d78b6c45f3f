/*
 * Splits, compares and rewrites text byte by byte, with no regard to locale; UTF-8 sequences pass
 * through unchanged because only ASCII values are treated specially. The splitting functions
 * return views, so the source text must stay alive and unmodified while they are used.
 */
#include "core/strings.hpp"

namespace qt::core::strings {

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      // The rest is pushed even when empty, so "a/" gives "a" and "", and the result never has
      // zero pieces.
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
    // Only a "\r" followed by "\n" goes: "a\r\nb\r" gives "a" and "b\r".
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool has_control_character(std::string_view s) {
  // Unsigned matters here: as signed chars, UTF-8 bytes from 0x80 up would be negative and count
  // as below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t hit = s.find(from);
  if (hit == std::string::npos) return;
  // Building a separate string leaves `s` intact during the search and avoids shifting its tail at
  // each hit. Replacing "aa" by "b" in "aaa" gives "ba".
  std::string out;
  size_t pos = 0;
  while (hit != std::string::npos) {
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    hit = s.find(from, pos);
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

}  // namespace qt::core::strings
