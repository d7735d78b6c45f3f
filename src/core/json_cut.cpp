#include "core/json_cut.hpp"

#include <optional>

namespace qt::core::json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// The index just past the string that begins at `i` (a '"'), if it ends.
std::optional<size_t> string_end(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
  return std::nullopt;
}

struct ListCut {
  size_t from = 0;   // the first byte to blank
  size_t close = 0;  // the array's ']'
};

// Where the items after the first `keep` begin in the array opening at
// `open`, and where it closes; none when it does not close.
std::optional<ListCut> find_cut(std::string_view t, size_t open, size_t keep) {
  ListCut cut;
  std::optional<size_t> from;
  if (keep == 0) from = open + 1;
  size_t depth = 0, items = 1;
  for (size_t i = open + 1; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      auto end = string_end(t, i);
      if (!end) return std::nullopt;
      i = *end - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        if (c != ']') return std::nullopt;
        cut.from = from.value_or(i);
        cut.close = i;
        return cut;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      if (items == keep && !from) from = i;
      ++items;
    }
  }
  return std::nullopt;
}

}  // namespace

bool cut_list_in_text(std::string& text, std::string_view key, size_t keep) {
  const std::string_view t = text;
  size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return false;
  bool cut_any = false;
  size_t depth = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      auto end = string_end(t, i);
      if (!end) return cut_any;
      // A member of the top-level object: a string there followed by ':'.
      const size_t colon = skip_space(t, *end);
      if (depth == 1 && colon < t.size() && t[colon] == ':' && t.substr(i + 1, *end - i - 2) == key) {
        const size_t open = skip_space(t, colon + 1);
        if (open < t.size() && t[open] == '[') {
          auto cut = find_cut(t, open, keep);
          if (!cut) return cut_any;
          for (size_t k = cut->from; k < cut->close; ++k)
            if (text[k] != '\n') text[k] = ' ';
          cut_any = cut_any || cut->from < cut->close;
          i = cut->close;
          continue;
        }
      }
      i = *end - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return cut_any;
      --depth;
    }
  }
  return cut_any;
}

}  // namespace qt::core::json
