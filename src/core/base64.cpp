/*
 * Converts bytes to padded Base64 text and back, keeping no state between calls. Encoding packs
 * three bytes into a 24-bit number and cuts it into four 6-bit indexes into the alphabet. Decoding
 * checks symbols, length and padding first and gathers bits afterwards, through a reverse table
 * built at compile time.
 */
#include "core/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace qt::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its index in the alphabet. The filler is -1 because 0 is a real index, that of
// "A".
constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve(base64_encoded_length(bytes.size()));
  size_t i = 0;
  // Without the step through unsigned char, a byte such as 0xFF could be sign-extended and
  // overwrite its neighbours in v.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero bits: "M" (0x4D) gives indexes 19 and 16, so "TQ==".
    uint32_t v = at(i) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  // The symbols end where the trailing run of "=" begins; "=" anywhere
  // before that is a symbol out of place.
  size_t symbols = text.size();
  while (symbols > 0 && text[symbols - 1] == '=') --symbols;
  for (size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }
  const size_t rest = symbols % 4;
  // One symbol carries 6 bits, too few for a byte.
  if (rest == 1) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));
  const size_t padding = text.size() - symbols;
  // Two symbols need two "=", three need one; the outer % 4 turns the 4 of a full group into 0.
  if (padding != (4 - rest) % 4) return std::unexpected(std::string("Invalid padding"));

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6 | static_cast<uint32_t>(kTable[static_cast<unsigned char>(text[i])])) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // What is left over of the last symbol must be zero bits.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const size_t last = symbols - 1;
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
  }
  return out;
}

}  // namespace qt::core
