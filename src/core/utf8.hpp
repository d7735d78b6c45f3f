#pragma once
// UTF-8 text helpers: decoding one scalar value, lossy conversion of bytes
// that should be text, the Unicode White_Space set, trimming and splitting at
// it, cutting at a character boundary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qt::core::utf8 {

// Decodes the scalar value at s[i]; returns its length in bytes, or 0 when
// the bytes there are not a well-formed sequence (overlong forms, surrogates
// and values beyond U+10FFFF included).
size_t decode(std::string_view s, size_t i, uint32_t& cp);

// Whether the bytes are well-formed UTF-8 throughout.
bool valid(std::string_view bytes);

// The bytes as text: every maximal ill-formed subpart becomes one U+FFFD.
std::string lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(uint32_t cp);

// The text without the white space at its start. Trimming stops at the
// first character that is no white space or bytes that are no UTF-8.
std::string_view trim_start(std::string_view s);
// The text without the white space at either end; as trim_start() at the
// end too.
std::string_view trim(std::string_view s);

// The first `max_bytes` bytes, shortened to the last character boundary at or before that.
std::string_view head(std::string_view s, size_t max_bytes);

// The first n characters (Unicode scalar values) of a UTF-8 text.
std::string truncate_chars(std::string_view text, size_t n);

// Pieces between runs of white space; leading and trailing white space gives
// nothing, and bytes that are no UTF-8 count as ordinary characters. With
// `quotes`, a double quote toggles quoting and belongs to no piece, white
// space inside quotes is kept, and an unclosed quote runs to the end; empty
// pieces are dropped either way.
std::vector<std::string> split_white_space(std::string_view s, bool quotes = false);

// The full Unicode lower-case mapping, independent of the user's locale:
// one-to-one mappings from the C.UTF-8 tables, U+0130 to "i" with a combining
// dot above, and a capital sigma at the end of a word to the final sigma.
// Bytes that are no UTF-8 stay as they are.
std::string lower(std::string_view s);
// Alphabetic or numeric in the Unicode sense (letters of every script,
// decimal digits, and numeric characters such as "²", "½" or "Ⅷ").
bool is_alphanumeric(uint32_t cp);
// Appends the full upper-case mapping of one character ("ß" gives "SS", "ﬁ" gives "FI").
void append_upper(std::string& out, uint32_t cp);
// Appends the UTF-8 form of a scalar value.
void append(std::string& out, uint32_t cp);

}  // namespace qt::core::utf8
