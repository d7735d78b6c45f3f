#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace qt::core {
namespace {

// Without quotes (a legacy argument line); with quotes the JVM-argument tests cover it.
TEST(Utf8Split, AtWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"  --username ${auth_player_name}  --demo ", {"--username", "${auth_player_name}", "--demo"}},
      {"a\u00A0b\u2003c\u3000d", {"a", "b", "c", "d"}},
      {"\"a b\"", {"\"a", "b\""}},             // a double quote is an ordinary character
      {"x\xFF y\xC3", {"x\xFF", "y\xC3"}},     // bytes that are no UTF-8 stay in their piece
      {"a\u200Bb", {"a\u200Bb"}},              // zero width space is no White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::split_white_space(c.text), c.pieces) << c.text;
}

// Trimming stops at the first character that is no White_Space and at bytes that are no UTF-8.
TEST(Utf8Trim, BothEndsAndStartOnly) {
  struct Case {
    std::string text, start, both;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n\u0085\u00A0\u3000", "", ""},
      {"\u00A0\u2003 name \u2003", "name \u2003", "name"},
      {"\u200Bname\u200B", "\u200Bname\u200B", "\u200Bname\u200B"},  // zero width space is no White_Space
      {" \xFF x ", "\xFF x ", "\xFF x"},
      {" x \xC3", "x \xC3", "x \xC3"},
      {" x\x80 ", "x\x80 ", "x\x80"},
      {"a b", "a b", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(utf8::trim(c.text), c.both) << c.text;
  }
}

TEST(Utf8Head, CutsAtACharacterBoundary) {
  struct Case {
    std::string text;
    size_t max;
    std::string head;
  };
  const Case cases[] = {
      {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"a\u00E9", 2, "a"},
      {"\u20AC", 2, ""}, {"\u00E9", 0, ""},  {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::head(c.text, c.max), c.head) << c.text << " " << c.max;
}

TEST(Utf8TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(utf8::truncate_chars("abc", 5), "abc");
  EXPECT_EQ(utf8::truncate_chars("äöü", 2), "äö");
}

// The full mapping, whatever the process's locale: one-to-one mappings beyond
// ASCII, the one-to-two mapping of U+0130 and the final sigma.
TEST(Utf8Lower, FullUnicodeMapping) {
  struct Case {
    std::string text, lower;
  };
  const Case cases[] = {
      {"Zeta.JAR", "zeta.jar"},
      {"\u00C4PFEL \u00DCber", "\u00E4pfel \u00FCber"},  // Ä, Ü
      {"\u0410\u0411\u0412", "\u0430\u0431\u0432"},      // Cyrillic
      {"\u212A", "k"},                                   // Kelvin sign
      {"\u0130x", "i\u0307x"},                           // capital I with dot above: two scalars
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},            // final sigma at the end of a word
      {"\u03A3\u039F\u03A3 x", "\u03C3\u03BF\u03C2 x"},                    // a word's first sigma is no final one
      {"\u03A3", "\u03C3"},                                                // alone it is no word end
      {"a\xFF" "B", "a\xFF" "b"},                                          // bytes that are no UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lower(c.text), c.lower) << c.text;
}

// The tables do not depend on the process locale, which stays "C" in tests.
TEST(Utf8Characters, AlphanumericAndUpperCaseOfSingleCharacters) {
  for (uint32_t cp : {U'a', U'Z', U'7', U'ä', U'Ω', U'中', U'٣', U'²', U'½', U'Ⅷ'}) EXPECT_TRUE(utf8::is_alphanumeric(cp)) << cp;
  for (uint32_t cp : {U' ', U'-', U'_', U',', U'&', U'€', U'\u00A0', U'🙂'}) EXPECT_FALSE(utf8::is_alphanumeric(cp)) << cp;
  const std::vector<std::pair<uint32_t, std::string>> upper{
      {U'a', "A"}, {U'é', "É"}, {U'ß', "SS"}, {U'ﬁ', "FI"}, {U'1', "1"}, {U'ŉ', "ʼN"}, {U'ω', "Ω"}};
  for (const auto& [cp, want] : upper) {
    std::string out;
    utf8::append_upper(out, cp);
    EXPECT_EQ(out, want) << cp;
  }
}

}  // namespace
}  // namespace qt::core
