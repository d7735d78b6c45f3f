#pragma once
// Text rules of the launch on top of core/utf8: dropping leading white space,
// cutting at a character boundary and replacing every occurrence of a text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qt::launch {

// The text without its leading white space.
std::string_view trim_start(std::string_view s);

// The first `max_bytes` bytes, shortened to the last character boundary at or before that.
std::string_view utf8_head(std::string_view s, size_t max_bytes);

}  // namespace qt::launch
