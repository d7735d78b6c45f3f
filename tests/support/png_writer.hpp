#pragma once
// Real PNG images for tests and stand-ins: 8-bit RGB or RGBA, one pixel
// function, no filter, zlib-compressed; or any header over given image data.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qt::test {

using Rgba = std::array<unsigned char, 4>;

// A PNG of the given header whose image data (filter bytes and packed rows,
// as they are before compression) is `raw`, whatever the header says it
// should hold; the compressed data is split over `idat_chunks` IDAT chunks.
inline std::string png_with_image_data(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
                                       uint8_t interlace, const std::string& raw, size_t idat_chunks = 1) {
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("png_with_image_data: cannot compress");
  packed.resize(packed_size);

  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](std::string_view type, const std::string& data) {
    std::string typed = std::string(type) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return be32(static_cast<uint32_t>(data.size())) + typed + be32(static_cast<uint32_t>(crc));
  };
  std::string header = be32(width) + be32(height) +
                       std::string{static_cast<char>(bit_depth), static_cast<char>(colour_type), 0, 0, static_cast<char>(interlace)};
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
  const size_t step = packed.size() / idat_chunks + 1;
  for (size_t at = 0; at < packed.size(); at += step) out += chunk("IDAT", packed.substr(at, step));
  return out + chunk("IEND", "");
}

// A width × height PNG whose pixel (x, y) is `pixel(x, y)`; `alpha` false
// writes RGB and leaves the fourth channel out.
inline std::string png_rgba(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& pixel,
                            bool alpha = true) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + width * (alpha ? 4 : 3)));
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      for (int c = 0; c < (alpha ? 4 : 3); ++c) raw += static_cast<char>(p[c]);
    }
  }
  return png_with_image_data(width, height, 8, alpha ? 6 : 2, 0, raw);
}

}  // namespace qt::test
