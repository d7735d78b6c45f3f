#pragma once
// The game's NBT format, uncompressed and big-endian: a reader that keeps
// every value exactly (floats as their bits, strings as their stored Modified
// UTF-8 bytes) and a writer that gives the same bytes back for unchanged
// values. Only what the server list needs is offered beyond that.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qt::launch::nbt {

enum class TagType : uint8_t {
  End = 0, Byte, Short, Int, Long, Float, Double, ByteArray, String, List, Compound, IntArray, LongArray
};

struct Tag;
struct CompoundEntry;

struct FloatBits { uint32_t bits = 0; bool operator==(const FloatBits&) const = default; };
struct DoubleBits { uint64_t bits = 0; bool operator==(const DoubleBits&) const = default; };
// Text as the file stores it (Modified UTF-8).
struct String {
  std::string mutf8;
  static String from_utf8(std::string_view text);
  std::string to_utf8() const;  // lossy for bytes that are no Modified UTF-8
  bool operator==(const String&) const = default;
};
struct List {
  TagType element = TagType::End;
  std::vector<Tag> items;
  bool operator==(const List&) const;
};
struct Compound {
  std::vector<CompoundEntry> entries;  // file order; a key read twice keeps the later value
  // The value under a key given as UTF-8 text, or nullptr.
  Tag* find(std::string_view key);
  const Tag* find(std::string_view key) const;
  // Replaces the value under the key, or appends it.
  void set(std::string_view key, Tag value);
  bool operator==(const Compound&) const;
};

// The alternative's index is the tag's type number.
using TagValue = std::variant<std::monostate, int8_t, int16_t, int32_t, int64_t, FloatBits, DoubleBits,
                              std::vector<int8_t>, String, List, Compound, std::vector<int32_t>, std::vector<int64_t>>;

struct Tag {
  TagValue value;
  TagType type() const { return static_cast<TagType>(value.index()); }
  bool operator==(const Tag&) const = default;
};

struct CompoundEntry {
  String name;
  Tag value;
  bool operator==(const CompoundEntry&) const = default;
};

struct Root {
  String name;
  Tag value;
};

// Nesting deeper than this is refused, so a hostile file cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

// Reads the one root tag at the start of `bytes` (anything after it is not
// looked at). Errors are descriptions of the fault in English.
std::expected<Root, std::string> read(std::string_view bytes);
// The bytes of the root tag; fails on values the format cannot hold (a list
// whose items differ in type, a string longer than 65535 bytes).
std::expected<std::string, std::string> write(const Root& root);

}  // namespace qt::launch::nbt
