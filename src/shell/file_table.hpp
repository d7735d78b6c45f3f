#pragma once
// A table of files compiled into the executable: each file's bytes compressed
// with Brotli, found by its exact path through a perfect hash chosen when the
// table is generated. The generator (cmake/embed_files.cpp) and the reader
// share this header, so both hash alike.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qt::shell {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-1a2b3c4d.js"
  const unsigned char* data;  // Brotli stream
  size_t size;                // bytes of the stream
  size_t original_size;       // bytes after decompression
};

struct FileTable {
  const EmbeddedFile* files;
  size_t file_count;
  const int32_t* slots;  // slot -> index into files, -1 when empty
  size_t slot_count;
  uint64_t seed;
};

// FNV-1a over the path, started from a seed-dependent basis.
constexpr uint64_t table_hash(uint64_t seed, std::string_view key) {
  uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 29;
  return h;
}

// The entry stored under exactly this path, or nullptr.
inline const EmbeddedFile* table_find(const FileTable& table, std::string_view path) {
  if (table.slot_count == 0) return nullptr;
  int32_t i = table.slots[table_hash(table.seed, path) % table.slot_count];
  if (i < 0) return nullptr;
  const EmbeddedFile& f = table.files[i];
  return std::string_view(f.path) == path ? &f : nullptr;
}

}  // namespace qt::shell
