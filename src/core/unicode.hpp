#pragma once
// Unicode character properties and case mappings of single characters, for
// rules that compare or show names independently of the process locale.

#include <locale.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qt::core::unicode {

// A C library locale whose character tables are Unicode's (C.UTF-8, else
// en_US.UTF-8; null when neither exists), whatever locale the process runs in.
locale_t utf8_ctype_locale();

// Alphabetic or numeric in the Unicode sense (letters of every script,
// decimal digits, and numeric characters such as "²", "½" or "Ⅷ").
bool is_alphanumeric(uint32_t cp);

// Appends the full lower-case mapping of a character (which may be more than
// one character: "İ" gives "i̇"); a character without one is appended as it is.
void append_lower(std::string& out, uint32_t cp);
// Appends the full upper-case mapping ("ß" gives "SS", "ﬁ" gives "FI").
void append_upper(std::string& out, uint32_t cp);

}  // namespace qt::core::unicode
