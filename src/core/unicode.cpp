/*
 * Classifies code points and maps their case, appending results as UTF-8. The C library's tables
 * answer through a UTF-8 locale shared by all three functions, and small tables here add what its
 * one-to-one calls leave out. The process's global locale is neither read nor changed.
 */
#include "core/unicode.hpp"

#include <wctype.h>

#include <algorithm>
#include <array>

#include "core/utf8.hpp"

namespace qt::core::unicode {

namespace {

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

// Created once on first use, which C++ makes thread-safe for a local static, and kept for the life
// of the process. It is null when the system has neither locale, so callers must test it before
// using the _l functions.
locale_t utf8_ctype_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

bool is_alphanumeric(uint32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (auto l = utf8_ctype_locale(); l && iswalnum_l(static_cast<wint_t>(cp), l)) return true;
  // Both ends of a range count: 0x00BD lies within 0x00BC to 0x00BE and is accepted.
  return std::any_of(kOtherNumeric.begin(), kOtherNumeric.end(),
                     [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

void append_lower(std::string& out, uint32_t cp) {
  if (cp == 0x0130) {  // the only multi-character lower-case mapping
    out += "i\u0307";
    return;
  }
  auto l = utf8_ctype_locale();
  // Without a locale the code point is appended unchanged.
  utf8::append(out, l ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), l)) : cp);
}

void append_upper(std::string& out, uint32_t cp) {
  // The table comes first because towupper_l can return only one character: 0x00DF must give "SS"
  // and 0xFB03 "FFI". The scan is linear, so entries need no particular order.
  for (const auto& s : kUpperSpecial)
    if (s.cp == cp) {
      for (char32_t c : s.mapped) utf8::append(out, static_cast<uint32_t>(c));
      return;
    }
  auto l = utf8_ctype_locale();
  utf8::append(out, l ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), l)) : cp);
}

}  // namespace qt::core::unicode
