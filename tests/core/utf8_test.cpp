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

TEST(Utf8Lower, LettersOfCommonScriptsOthersUnchanged) {
  struct Case {
    std::string text, lower;
  } cases[] = {{"PAPER", "paper"},          {"NeoForge", "neoforge"}, {"\xC3\x84RGER", "\xC3\xA4rger"},  // Ä
               {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ
               {"\xD0\x9F\xD0\x81", "\xD0\xBF\xD1\x91"},  // ПЁ
               {"\xE2\x84\xAA", "k"},                            // Kelvin sign
               {"\xC4\xB0", "i\xCC\x87"},                       // İ
               {"\xC5\xB8", "\xC3\xBF"},                        // Ÿ
               {"1.20 \xC3\x97 \xFF", "1.20 \xC3\x97 \xFF"},  // × and a stray byte stay
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(utf8::to_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace qt::core
