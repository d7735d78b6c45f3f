#pragma once
// Reading a ZIP file's central directory for tests, and writing small
// archives with any names, modes, (wrong) checksums and (lying) sizes.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qt::test {

struct CentralEntry {
  std::string name;
  uint16_t made_by = 0;
  uint16_t needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;
  uint32_t external = 0;
  uint32_t offset = 0;
  uint16_t extra_len = 0;
  uint16_t comment_len = 0;
};

inline uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The entries of the central directory, in order (empty when there is none).
inline std::vector<CentralEntry> central_directory(const std::string& zip) {
  std::vector<CentralEntry> out;
  if (zip.size() < 22) return out;
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return out;
  size_t count = le(zip, eocd + 10, 2);
  size_t at = le(zip, eocd + 16, 4);
  for (size_t i = 0; i < count; ++i) {
    CentralEntry e;
    e.made_by = le(zip, at + 4, 2);
    e.needed = le(zip, at + 6, 2);
    e.flags = le(zip, at + 8, 2);
    e.method = le(zip, at + 10, 2);
    e.time = le(zip, at + 12, 2);
    e.date = le(zip, at + 14, 2);
    e.crc = le(zip, at + 16, 4);
    e.compressed = le(zip, at + 20, 4);
    e.size = le(zip, at + 24, 4);
    size_t name_len = le(zip, at + 28, 2);
    e.extra_len = le(zip, at + 30, 2);
    e.comment_len = le(zip, at + 32, 2);
    e.external = le(zip, at + 38, 4);
    e.offset = le(zip, at + 42, 4);
    e.name = zip.substr(at + 46, name_len);
    out.push_back(e);
    at += 46 + name_len + e.extra_len + e.comment_len;
  }
  return out;
}

// Raw deflate data of `size` bytes of one value, with their CRC-32, without
// ever holding or compressing them whole: one piece is compressed and ends
// in a full flush (byte-aligned, referring to nothing before it), so copies
// of it in a row, closed by an empty final block, inflate to the whole. How
// an archive that unpacks to far more than it weighs is built.
struct Inflating {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;
};

inline Inflating deflate_repeated(char byte, uint64_t size) {
  constexpr uint64_t kPiece = 16u << 20;
  auto piece = [byte](uint64_t n) {
    const std::string bytes(n, byte);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE);
    std::string out(deflateBound(&z, static_cast<uLong>(n)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.erase(static_cast<size_t>(z.total_out));  // cut to what deflate wrote
    deflateEnd(&z);
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    return std::pair{out, crc};
  };
  Inflating out;
  out.size = size;
  uLong crc = crc32(0, nullptr, 0);
  const auto [whole, whole_crc] = piece(std::min(size, kPiece));
  for (uint64_t left = size; left > 0;) {
    const uint64_t n = std::min(left, kPiece);
    const auto [data, data_crc] = n == kPiece || n == size ? std::pair{whole, whole_crc} : piece(n);
    out.data += data;
    crc = crc32_combine64(crc, data_crc, static_cast<z_off64_t>(n));
    left -= n;
  }
  out.data += std::string("\x03\x00", 2);  // an empty final block
  out.crc = static_cast<uint32_t>(crc);
  return out;
}

struct RawEntry {
  std::string name;
  std::string data;
  uint32_t mode = 0100644;  // 0120777 makes a link whose data is its target
  bool bad_crc = false;
  // The uncompressed size both headers declare, when not the data's length.
  std::optional<uint32_t> declared_size = std::nullopt;
  bool deflate = false;  // method 8 instead of stored
  // Deflated data that stands in for `data` (below 4 GiB when unpacked).
  const Inflating* inflating = nullptr;
};

inline void put(std::string& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Raw deflate data (no zlib header), as a ZIP entry of method 8 holds it.
inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An archive written by Unix, entries in the given order, stored unless an
// entry asks for deflate.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string body, cd;
  for (const auto& e : entries) {
    uint32_t crc = e.inflating ? e.inflating->crc
                               : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                             static_cast<uInt>(e.data.size())));
    if (e.bad_crc) crc ^= 0xFFFF;
    uint32_t offset = static_cast<uint32_t>(body.size());
    const bool deflated = e.deflate || e.inflating;
    const std::string stored = e.inflating ? e.inflating->data : e.deflate ? raw_deflate(e.data) : e.data;
    const auto length = static_cast<uint32_t>(e.inflating ? e.inflating->size : e.data.size());
    // From the version needed to the extra length, both headers agree.
    auto shared = [&](std::string& b) {
      put(b, 20, 2);
      put(b, 0x0800, 2);
      put(b, deflated ? 8 : 0, 2);
      put(b, 0, 2);
      put(b, 0x21, 2);
      put(b, crc, 4);
      put(b, static_cast<uint32_t>(stored.size()), 4);
      put(b, e.declared_size.value_or(length), 4);
      put(b, static_cast<uint32_t>(e.name.size()), 2);
      put(b, 0, 2);
    };
    put(body, 0x04034b50, 4);
    shared(body);
    body += e.name + stored;
    put(cd, 0x02014b50, 4);
    put(cd, 0x0314, 2);
    shared(cd);
    put(cd, 0, 2);
    put(cd, 0, 2);
    put(cd, 0, 2);
    put(cd, e.mode << 16, 4);
    put(cd, offset, 4);
    cd += e.name;
  }
  std::string out = body + cd;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, static_cast<uint32_t>(entries.size()), 2);
  put(out, static_cast<uint32_t>(entries.size()), 2);
  put(out, static_cast<uint32_t>(cd.size()), 4);
  put(out, static_cast<uint32_t>(body.size()), 4);
  put(out, 0, 2);
  return out;
}

}  // namespace qt::test
