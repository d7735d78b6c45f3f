#pragma once
// Small text helpers over byte strings.

#include <string_view>
#include <vector>

namespace qt::strings {

// Every piece between separators, empty ones included: "a::b" gives "a", "",
// "b"; "" gives one empty piece. The pieces point into `s`.
std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace qt::strings
