#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/")
// and "=" padding, as one line. Decoding is strict: whatever another encoder
// would not have written is refused, so one byte string has exactly one text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qt::core {

std::string base64_encode(std::string_view bytes);

// The length of the text base64_encode gives for `n` bytes.
constexpr uint64_t base64_encoded_length(uint64_t n) { return (n + 2) / 3 * 4; }

// Decodes a text; the error is the fault's description, one of
// "Invalid symbol {byte}, offset {i}." (a byte outside the alphabet, or "="
// before the end), "Invalid input length: {n}" (a last group of one symbol),
// "Invalid padding" (padding missing, too long or where none belongs) and
// "Invalid last symbol {byte}, offset {i}." (unused bits that are not zero).
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

}  // namespace qt::core
