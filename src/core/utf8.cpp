/*
 * Decodes, encodes, trims, cuts, splits and case-maps UTF-8 text. Reading goes through decode(),
 * which relies on maximal_subpart() for well-formedness and answers 0 for bad bytes; each caller
 * then has its own policy: valid() refuses, lossy() replaces, trimming stops, and truncating,
 * splitting and lower-casing step over one byte. The case functions look characters up in one
 * shared C.UTF-8 locale object and write them back through append(). When that locale is missing,
 * only ASCII and the special cases written out here are still mapped.
 */
#include "core/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

namespace qt::core::utf8 {

namespace {

// The length of the well-formed prefix of the sequence starting at s[i]
// (at least 1), and whether it is complete. This is the "maximal subpart"
// rule: a truncated or broken sequence is replaced as one unit up to the
// first byte that cannot continue it.
size_t maximal_subpart(std::string_view s, size_t i) {
  // Plain char may be signed, so bytes are read as unsigned; otherwise 0xC2 and above would
  // compare as negative. The caller guarantees i < s.size().
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  // Only the second byte has a narrowed range: after E0 it starts at A0 and after F0 at 90 (no
  // overlong forms), after ED it ends at 9F (no surrogates), after F4 at 8F (nothing past
  // U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF can start no sequence, so each forms a unit of
    // its own.
    return 1;
  }
  size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) break;
  }
  // E2 82 41 stops at 41 and gives 2, so lossy() writes one U+FFFD and then "A". ED A0 80 gives 1
  // at once, and its three bytes become three replacements.
  return k;
}

}  // namespace

// On 0, cp is left unwritten, so callers must test the length before they read it.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // The length guessed above is only a claim of the lead byte. For 80 to C1 and F5 to FF the
  // subpart is 1 and never equals it, so those bytes fail here too.
  if (maximal_subpart(s, i) != len) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // starts with 2, becomes 0x82 and ends as 0x20AC.
  cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

bool valid(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp;
    size_t n = decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp;
    size_t n = decode(bytes, i, cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // The subpart is at least 1, so the loop moves on even when a single byte is broken.
      i += maximal_subpart(bytes, i);
    }
  }
  return out;
}

bool is_white_space(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The result is a view into the caller's bytes and lives only as long as they do.
std::string_view trim_start(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    uint32_t cp;
    size_t n = decode(s, start, cp);
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  return s.substr(start);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  size_t end = s.size();
  while (end > 0) {
    // Steps back over continuation bytes to the presumed start of the last character.
    size_t k = end - 1;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    uint32_t cp;
    size_t n = decode(s, k, cp);
    // The character must end exactly at `end`. In "a", space, 0x80 the step back lands on the
    // space, whose length 1 does not reach the end, so trimming stops and the stray byte stays.
    if (n == 0 || k + n != end || !is_white_space(cp)) break;
    end = k;
  }
  return s.substr(0, end);
}

std::string truncate_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    uint32_t cp;
    size_t len = decode(text, i, cp);
    // Each ill-formed byte counts as one character, unlike in lossy(), where a whole broken
    // subpart counts once.
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

std::string_view head(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is in range because the text is longer than max_bytes. "€" (E2 82 AC) cut at 2 steps
  // back over AC and 82 to 0 and gives an empty view.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::vector<std::string> split_white_space(std::string_view s, bool quotes) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = decode(s, i, cp);
    if (n == 0) {  // not text: an ordinary character of one byte
      current += s[i];
      ++i;
      continue;
    }
    if (quotes && cp == '"') {
      // A quote does not end the piece: a"b c"d becomes the single piece ab cd.
      quoted = !quoted;
    } else if (!quoted && is_white_space(cp)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next piece.
      current.clear();
    } else {
      current.append(s.substr(i, n));
    }
    i += n;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Expects a scalar value and does no check of its own. U+20AC takes the three-byte branch: E0|2,
// 80|2, 80|2C, giving E2 82 AC.
void append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// The case tables of C.UTF-8, which hold the whole of Unicode whatever locale the user runs.
locale_t unicode_ctype() {
  // Created once on first use and kept for the life of the process. It is null when the system
  // lacks C.UTF-8, which every user of it has to handle.
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

uint32_t simple_lower(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  locale_t loc = unicode_ctype();
  return loc ? static_cast<uint32_t>(::towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

bool is_cased(uint32_t cp) {
  locale_t loc = unicode_ctype();
  if (!loc) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  auto w = static_cast<wint_t>(cp);
  return ::iswupper_l(w, loc) || ::iswlower_l(w, loc);
}

// Apostrophes and combining marks, which a word's letters may carry between them.
bool is_case_ignorable(uint32_t cp) {
  return cp == '\'' || cp == 0x2019 || cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F);
}

// Whether a cased letter comes before position i (going back over
// case-ignorable characters), and none after position j.
bool ends_word(std::string_view s, size_t i, size_t j) {
  bool before = false;
  for (size_t k = i; k > 0;) {
    size_t start = k - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t cp;
    // Ill-formed bytes before the sigma end the search with no letter found, whereas ill-formed
    // bytes after it count as the end of the word.
    if (decode(s, start, cp) != k - start) break;
    k = start;
    if (is_case_ignorable(cp)) continue;
    before = is_cased(cp);
    break;
  }
  if (!before) return false;
  for (size_t k = j; k < s.size();) {
    uint32_t cp;
    size_t n = decode(s, k, cp);
    if (n == 0) return true;
    k += n;
    if (is_case_ignorable(cp)) continue;
    return !is_cased(cp);
  }
  // In "ΟΔΟΣ" the last letter has a cased letter before it and none after, so it ends the word. A
  // lone "Σ" has nothing before it and does not.
  return true;
}

// Numeric characters outside the C library's "alnum" class (which holds
// letters and decimal digits): superscripts, subscripts, fractions, number forms,
// enclosed and circled numbers.
constexpr std::array<std::pair<uint32_t, uint32_t>, 12> kOtherNumeric{{
    {0x00B2, 0x00B3},
    {0x00B9, 0x00B9},
    {0x00BC, 0x00BE},
    {0x2070, 0x2070},
    {0x2074, 0x2079},
    {0x2080, 0x2089},
    {0x2150, 0x2189},
    {0x2460, 0x249B},
    {0x24EA, 0x24FF},
    {0x2776, 0x2793},
    {0x3007, 0x3007},
    {0x3021, 0x3029},
}};

// `mapped` views a string literal, so the table owns no memory; its elements are code points that
// append() encodes one by one.
struct Special {
  uint32_t cp;
  std::u32string_view mapped;
};

// The unconditional multi-character upper-case mappings of Unicode's
// SpecialCasing that occur in Latin, Greek and Armenian text.
constexpr std::array<Special, 22> kUpperSpecial{{
    {0x00DF, U"SS"},
    {0x0149, U"\u02BCN"},
    {0x01F0, U"J\u030C"},
    {0x0390, U"\u0399\u0308\u0301"},
    {0x03B0, U"\u03A5\u0308\u0301"},
    {0x0587, U"\u0535\u0552"},
    {0x1E96, U"H\u0331"},
    {0x1E97, U"T\u0308"},
    {0x1E98, U"W\u030A"},
    {0x1E99, U"Y\u030A"},
    {0x1E9A, U"A\u02BE"},
    {0xFB00, U"FF"},
    {0xFB01, U"FI"},
    {0xFB02, U"FL"},
    {0xFB03, U"FFI"},
    {0xFB04, U"FFL"},
    {0xFB05, U"ST"},
    {0xFB06, U"ST"},
    {0xFB13, U"\u0544\u0546"},
    {0xFB14, U"\u0544\u0535"},
    {0xFB15, U"\u0544\u053B"},
    {0xFB16, U"\u054E\u0546"},
}};

}  // namespace

bool is_alphanumeric(uint32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  // Without the locale, characters beyond ASCII count only when the ranges above list them.
  if (locale_t loc = unicode_ctype(); loc && ::iswalnum_l(static_cast<wint_t>(cp), loc)) return true;
  return std::any_of(kOtherNumeric.begin(), kOtherNumeric.end(),
                     [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

void append_upper(std::string& out, uint32_t cp) {
  // The table goes first because towupper_l() returns exactly one character and could not turn "ß"
  // into "SS".
  for (const auto& s : kUpperSpecial)
    if (s.cp == cp) {
      for (char32_t c : s.mapped) append(out, static_cast<uint32_t>(c));
      return;
    }
  locale_t loc = unicode_ctype();
  append(out, loc ? static_cast<uint32_t>(::towupper_l(static_cast<wint_t>(cp), loc)) : cp);
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t n = decode(s, i, cp);
    if (n == 0) {
      out += s[i];
      ++i;
      continue;
    }
    if (cp == 0x130) {
      // CC 87 is U+0307. The result can thus outgrow the input: two bytes for "İ" become three, so
      // the reserve is only a first estimate.
      out += "i\xCC\x87";
    } else if (cp == 0x3A3) {
      // The context is read from the input, not from the output, which works because is_cased()
      // accepts both cases.
      append(out, ends_word(s, i, i + n) ? 0x3C2 : 0x3C3);
    } else {
      append(out, simple_lower(cp));
    }
    i += n;
  }
  return out;
}

}  // namespace qt::core::utf8
