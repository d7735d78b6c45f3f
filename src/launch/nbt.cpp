/*
 * Converts binary NBT data to a tree of tags and back, with big-endian numbers and Java's modified
 * UTF-8 for strings. read() drives a Reader that moves one position forward through the input;
 * write() drives a Writer that appends to one buffer. Both recurse through payload(), once per
 * nested tag, and pass the first error up as text. Strings stay in their encoded form inside the
 * tree, so unchanged names and values are written back byte for byte; from_utf8 and to_utf8
 * convert at the edge.
 */
#include "launch/nbt.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/utf8.hpp"

namespace qt::launch::nbt {

// ---- Modified UTF-8 ---------------------------------------------------------
// Java's form: NUL as C0 80, characters above U+FFFF as two encoded surrogates.

String String::from_utf8(std::string_view text) {
  String s;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t n = core::utf8::decode(text, i, cp);
    if (n == 0) {
      // A byte that is no UTF-8 (decode leaves `cp` alone, so this comes first).
      core::utf8::append(s.mutf8, 0xFFFD);
      n = 1;
    } else if (cp == 0) {
      s.mutf8 += "\xC0\x80";
    } else if (cp >= 0x10000) {
      // For U+1F600, v is 0xF600: the upper bits give 0xD83D and the lower ten give 0xDE00, six
      // bytes in all.
      uint32_t v = cp - 0x10000;
      // Each surrogate in the three-byte form that UTF-8 proper forbids.
      core::utf8::append(s.mutf8, 0xD800 + (v >> 10));
      core::utf8::append(s.mutf8, 0xDC00 + (v & 0x3FF));
    } else {
      // Other characters are encoded alike in both forms, so their bytes are copied.
      s.mutf8.append(text.data() + i, n);
    }
    i += n;
  }
  return s;
}

std::string String::to_utf8() const {
  const std::string& b = mutf8;
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint8_t>(b[k]); };
  // A three-byte surrogate sequence at k, or 0.
  auto surrogate_at = [&](size_t k) -> char32_t {
    // Covers positions near or past the end too, so the caller may ask for i + 3 without a check
    // of its own.
    if (k + 3 > b.size()) return 0;
    if (byte(k) != 0xED || (byte(k + 1) & 0xC0) != 0x80 || (byte(k + 2) & 0xC0) != 0x80) return 0;
    // ED A0 BD gives 0xD000 + 0x800 + 0x3D = 0xD83D. The same lead byte also begins ordinary
    // characters from U+D000 to U+D7FF; those return 0 and go through as plain bytes.
    char32_t u = ((byte(k) & 0x0F) << 12) | ((byte(k + 1) & 0x3F) << 6) | (byte(k + 2) & 0x3F);
    return (u >= 0xD800 && u <= 0xDFFF) ? u : 0;
  };
  std::string pending;  // plain bytes, decoded in one go
  // Must run before anything else is appended to `out`, or the held bytes would land after it.
  auto flush = [&] {
    out += core::utf8::lossy(pending);
    pending.clear();
  };
  while (i < b.size()) {
    if (i + 1 < b.size() && byte(i) == 0xC0 && byte(i + 1) == 0x80) {
      flush();
      out += '\0';
      i += 2;
      continue;
    }
    char32_t hi = surrogate_at(i);
    if (hi != 0) {
      flush();
      // Only a high surrogate can open a pair, and what follows must be a low one. 0xD83D with
      // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      char32_t lo = hi <= 0xDBFF ? surrogate_at(i + 3) : 0;
      if (lo >= 0xDC00) {
        core::utf8::append(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
        i += 6;
      } else {
        core::utf8::append(out, 0xFFFD);  // a lone surrogate
        // Skips only this sequence, so a surrogate right behind it is judged by itself.
        i += 3;
      }
      continue;
    }
    pending += b[i];
    ++i;
  }
  flush();
  return out;
}

// ---- containers -------------------------------------------------------------

bool List::operator==(const List& o) const { return element == o.element && items == o.items; }
// Order counts: the same entries in another sequence compare as different.
bool Compound::operator==(const Compound& o) const { return entries == o.entries; }

// The key is encoded first, because names are stored encoded. The pointer leads into `entries`, so
// do not keep it across a set() that adds an entry.
Tag* Compound::find(std::string_view key) {
  auto k = String::from_utf8(key);
  for (auto& e : entries)
    if (e.name == k) return &e.value;
  return nullptr;
}
const Tag* Compound::find(std::string_view key) const { return const_cast<Compound*>(this)->find(key); }

// An existing key keeps its place and gets the new value; a new one goes to the end.
void Compound::set(std::string_view key, Tag value) {
  if (Tag* t = find(key)) {
    *t = std::move(value);
    return;
  }
  entries.push_back(CompoundEntry{String::from_utf8(key), std::move(value)});
}

// ---- reading ----------------------------------------------------------------

namespace {

using Err = std::unexpected<std::string>;

// `pos` never passes the end of `in`, so in.size() - pos cannot wrap. A failed take() leaves it
// where it was.
struct Reader {
  std::string_view in;
  size_t pos = 0;

  bool take(size_t n, std::string_view& out) {
    if (in.size() - pos < n) return false;
    out = in.substr(pos, n);
    pos += n;
    return true;
  }
  template <class U>
  std::expected<U, std::string> be() {
    std::string_view b;
    if (!take(sizeof(U), b)) return Err(fmt::format("unexpected end of data at byte {}", in.size()));
    U v = 0;
    // The first byte ends up highest: 01 02 becomes 258. The cast to uint8_t keeps a byte such as
    // FF from being sign-extended over the bits already read.
    for (char c : b) v = static_cast<U>((v << 8) | static_cast<uint8_t>(c));
    return v;
  }
  std::expected<String, std::string> string() {
    // Counts encoded bytes, not characters.
    auto len = be<uint16_t>();
    if (!len) return Err(len.error());
    std::string_view b;
    if (!take(*len, b)) return Err(fmt::format("unexpected end of data in a string at byte {}", pos));
    return String{std::string(b)};
  }
  // `element_size` is the least number of bytes one element can take. Checking it here stops a
  // false count before memory is reserved: 1000 ints need 4000 bytes, so with 100 left the array
  // is refused. The product is taken in 64 bits and cannot overflow.
  std::expected<uint32_t, std::string> length(size_t element_size) {
    auto n = be<uint32_t>();
    if (!n) return Err(n.error());
    int32_t len = static_cast<int32_t>(*n);
    if (len < 0) return Err(fmt::format("negative length {} at byte {}", len, pos - 4));
    if (static_cast<uint64_t>(len) * element_size > in.size() - pos)
      return Err(fmt::format("length {} runs past the end of the data at byte {}", len, pos - 4));
    return static_cast<uint32_t>(len);
  }

  template <class U>
  std::expected<Tag, std::string> array() {
    using Bits = std::make_unsigned_t<U>;
    auto n = length(sizeof(U));
    if (!n) return Err(n.error());
    std::vector<U> v;
    v.reserve(*n);
    // Dereferenced unchecked because length() has already proved that these bytes are there.
    for (uint32_t k = 0; k < *n; ++k) v.push_back(static_cast<U>(*be<Bits>()));
    return Tag{std::move(v)};
  }

  std::expected<Tag, std::string> payload(uint8_t type, int depth) {
    // Bounds the recursion, so deeply nested input gives an error instead of exhausting the stack.
    // The root is at depth 0, and depth kMaxDepth itself is still allowed.
    if (depth > kMaxDepth) return Err(fmt::format("nesting deeper than {} levels", kMaxDepth));
    switch (type) {
      // Integers are read unsigned and then cast, which keeps the bits: FF becomes -1.
      case 1: { auto v = be<uint8_t>(); if (!v) return Err(v.error()); return Tag{static_cast<int8_t>(*v)}; }
      case 2: { auto v = be<uint16_t>(); if (!v) return Err(v.error()); return Tag{static_cast<int16_t>(*v)}; }
      case 3: { auto v = be<uint32_t>(); if (!v) return Err(v.error()); return Tag{static_cast<int32_t>(*v)}; }
      case 4: { auto v = be<uint64_t>(); if (!v) return Err(v.error()); return Tag{static_cast<int64_t>(*v)}; }
      // Kept as bits and not as a float, so every pattern, NaNs included, is written back
      // unchanged.
      case 5: { auto v = be<uint32_t>(); if (!v) return Err(v.error()); return Tag{FloatBits{*v}}; }
      case 6: { auto v = be<uint64_t>(); if (!v) return Err(v.error()); return Tag{DoubleBits{*v}}; }
      case 7: return array<int8_t>();
      case 8: { auto s = string(); if (!s) return Err(s.error()); return Tag{std::move(*s)}; }
      case 9: {
        auto et = be<uint8_t>();
        if (!et) return Err(et.error());
        if (*et > 12) return Err(fmt::format("unknown tag type {} at byte {}", *et, pos - 1));
        // Any real item takes at least one byte, so the count cannot exceed what is left. End tags
        // take none; 0 lets their count through to the clearer error below.
        auto n = length(*et == 0 ? 0 : 1);
        if (!n) return Err(n.error());
        if (*et == 0 && *n > 0) return Err(fmt::format("list of end tags with {} items", *n));
        List list;
        // Kept for an empty list too, so that writing it gives the same element type again.
        list.element = static_cast<TagType>(*et);
        for (uint32_t k = 0; k < *n; ++k) {
          auto item = payload(*et, depth + 1);
          if (!item) return Err(item.error());
          list.items.push_back(std::move(*item));
        }
        return Tag{std::move(list)};
      }
      case 10: {
        Compound c;
        while (true) {
          auto t = be<uint8_t>();
          if (!t) return Err(t.error());
          // The end tag has neither name nor payload, so it must be caught before string() runs.
          if (*t == 0) break;
          if (*t > 12) return Err(fmt::format("unknown tag type {} at byte {}", *t, pos - 1));
          auto name = string();
          if (!name) return Err(name.error());
          auto value = payload(*t, depth + 1);
          if (!value) return Err(value.error());
          bool replaced = false;
          // A repeated name keeps its first position and takes the last value, so names within a
          // compound stay unique.
          for (auto& e : c.entries)
            if (e.name == *name) {
              e.value = std::move(*value);
              replaced = true;
              break;
            }
          if (!replaced) c.entries.push_back(CompoundEntry{std::move(*name), std::move(*value)});
        }
        return Tag{std::move(c)};
      }
      case 11: return array<int32_t>();
      case 12: return array<int64_t>();
      default: return Err(fmt::format("unknown tag type {}", type));
    }
  }
};

// Output already appended stays in `out` after an error; write() then returns only the error.
struct Writer {
  std::string out;

  template <class U>
  void be(U v) {
    // Highest byte first, the reverse of Reader::be: 258 becomes 01 02.
    for (int s = static_cast<int>(sizeof(U)) - 1; s >= 0; --s) out += static_cast<char>((v >> (8 * s)) & 0xFF);
  }
  std::expected<void, std::string> string(const String& s) {
    // The limit is on the encoded form, where a NUL takes two bytes and a character above U+FFFF
    // takes six.
    if (s.mutf8.size() > 0xFFFF) return Err(fmt::format("string of {} bytes is longer than 65535", s.mutf8.size()));
    be<uint16_t>(static_cast<uint16_t>(s.mutf8.size()));
    out += s.mutf8;
    return {};
  }
  std::expected<void, std::string> length(size_t n) {
    // The reader takes the count as a signed 32-bit number, so a larger one would come back
    // negative.
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return Err("array too long");
    be<uint32_t>(static_cast<uint32_t>(n));
    return {};
  }
  template <class U>
  std::expected<void, std::string> array(const std::vector<U>& v) {
    auto l = length(v.size());
    if (!l) return l;
    for (U x : v) be(static_cast<std::make_unsigned_t<U>>(x));
    return {};
  }

  std::expected<void, std::string> payload(const Tag& t) {
    switch (t.type()) {
      case TagType::End: return {};
      case TagType::Byte: be(static_cast<uint8_t>(std::get<int8_t>(t.value))); return {};
      case TagType::Short: be(static_cast<uint16_t>(std::get<int16_t>(t.value))); return {};
      case TagType::Int: be(static_cast<uint32_t>(std::get<int32_t>(t.value))); return {};
      case TagType::Long: be(static_cast<uint64_t>(std::get<int64_t>(t.value))); return {};
      case TagType::Float: be(std::get<FloatBits>(t.value).bits); return {};
      case TagType::Double: be(std::get<DoubleBits>(t.value).bits); return {};
      case TagType::ByteArray: return array(std::get<std::vector<int8_t>>(t.value));
      case TagType::String: return string(std::get<String>(t.value));
      case TagType::List: {
        const auto& l = std::get<List>(t.value);
        // The items decide the type when there are any; `element` counts only for an empty list.
        // The type is written once for the whole list, which is why mixed items are refused.
        TagType et = l.items.empty() ? l.element : l.items.front().type();
        for (const auto& item : l.items)
          if (item.type() != et)
            return Err(fmt::format("list mixes tag types {} and {}", static_cast<int>(et), static_cast<int>(item.type())));
        be(static_cast<uint8_t>(et));
        auto n = length(l.items.size());
        if (!n) return n;
        for (const auto& item : l.items) {
          auto r = payload(item);
          if (!r) return r;
        }
        return {};
      }
      case TagType::Compound: {
        for (const auto& e : std::get<Compound>(t.value).entries) {
          // Its type byte is 0, which a reader would take for the end of the compound, losing the
          // entries after it.
          if (e.value.type() == TagType::End) return Err("end tag inside a compound");
          be(static_cast<uint8_t>(e.value.type()));
          auto r = string(e.name);
          if (!r) return r;
          r = payload(e.value);
          if (!r) return r;
        }
        // Closes the compound; an empty one consists of this byte alone.
        be<uint8_t>(0);
        return {};
      }
      case TagType::IntArray: return array(std::get<std::vector<int32_t>>(t.value));
      case TagType::LongArray: return array(std::get<std::vector<int64_t>>(t.value));
    }
    return Err("unknown tag type");
  }
};

}  // namespace

// The root is a type byte, a name and a payload, and it may be of any type but the end tag.
std::expected<Root, std::string> read(std::string_view bytes) {
  Reader r{bytes};
  auto type = r.be<uint8_t>();
  if (!type) return Err("empty data");
  if (*type > 12) return Err(fmt::format("unknown tag type {} at byte 0", *type));
  if (*type == 0) return Err("the root is an end tag");
  auto name = r.string();
  if (!name) return Err(name.error());
  auto value = r.payload(*type, 0);
  if (!value) return Err(value.error());
  return Root{std::move(*name), std::move(*value)};
}

std::expected<std::string, std::string> write(const Root& root) {
  if (root.value.type() == TagType::End) return Err("the root is an end tag");
  Writer w;
  w.be(static_cast<uint8_t>(root.value.type()));
  auto r = w.string(root.name);
  if (!r) return Err(r.error());
  r = w.payload(root.value);
  if (!r) return Err(r.error());
  // Moved explicitly, because returning a member of a local object would copy it.
  return std::move(w.out);
}

}  // namespace qt::launch::nbt
