#pragma once
// Small text helpers over byte strings.

#include <string>
#include <string_view>
#include <vector>

namespace qt::core::strings {

// Every piece between separators, empty ones included: "a::b" gives "a", "",
// "b"; "" gives one empty piece. The pieces point into `s`.
std::vector<std::string_view> split(std::string_view s, char sep);

// Lines at "\n", a "\r" right before it dropped; a final "\n" starts no
// empty line, and "" has none. The lines point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// ASCII letters lower-cased; every other byte as it is.
std::string ascii_lower(std::string_view s);
// Whether two texts are equal but for the case of ASCII letters (same length,
// every other byte the same).
bool ascii_iequal(std::string_view a, std::string_view b);

// Whether the text holds an ASCII control character (below 0x20, or 0x7F):
// a line break, a tab, NUL and the like.
bool has_control_character(std::string_view s);

// Replaces every occurrence of `from` (none when it is empty), left to right;
// replaced text is not searched again.
void replace_all(std::string& s, std::string_view from, std::string_view to);

}  // namespace qt::core::strings
