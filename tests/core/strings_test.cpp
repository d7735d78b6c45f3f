/*
 * Runs the string helpers over small tables of input and expected output. Splitting is checked for
 * the pieces it must keep or drop, replacing for its order, and the ASCII helpers for leaving
 * other bytes alone. Texts that hold a NUL byte are given with their length.
 */
#include "core/strings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qt::core {
namespace {

TEST(StringsSplit, KeepsEveryPiece) {
  using V = std::vector<std::string_view>;
  // Splitting an empty text gives one empty piece, whereas split_lines gives no line at all for
  // it.
  EXPECT_EQ(strings::split("", ':'), V{""});
  EXPECT_EQ(strings::split("a", ':'), V{"a"});
  EXPECT_EQ(strings::split("a:b:c", ':'), (V{"a", "b", "c"}));
  // Three separators make four pieces, the empty ones at both ends included.
  EXPECT_EQ(strings::split("::a:", ':'), (V{"", "", "a", ""}));
  EXPECT_EQ(strings::split(std::string_view("a\0b", 3), '\0'), (V{"a", "b"}));
}

// A final line feed ends the last line and opens no new one. Of two carriage returns before a line
// feed, one stays in the line.
TEST(StringsSplitLines, DropsCarriageReturnsBeforeLineFeedsOnly) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    V lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\n\nb", {"a", "", "", "b"}},
      {"a\r", {"a\r"}},
      {"a\r\r\nb\rc", {"a\r", "b\rc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings::split_lines(c.text), c.lines) << c.text;
}

TEST(StringsReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  struct Case {
    std::string text, from, to, expected;
  };
  for (const auto& c : std::vector<Case>{
           {"a${x}b${x}", "${x}", "1", "a1b1"},
           {"aaa", "a", "aa", "aaaaaa"},  // replaced text is not searched again
           {"abc", "", "-", "abc"},        // nothing to find
           {"abc", "d", "-", "abc"},
           {"token token", "token", "", " "},
       }) {
    std::string s = c.text;
    strings::replace_all(s, c.from, c.to);
    EXPECT_EQ(s, c.expected) << c.text;
  }
}

TEST(StringsAsciiLower, OnlyAsciiLettersChange) {
  EXPECT_EQ(strings::ascii_lower("LWJGL-Natives-Windows.JAR"), "lwjgl-natives-windows.jar");
  // The first two bytes are the UTF-8 form of a capital umlaut and must stay as they are.
  EXPECT_EQ(strings::ascii_lower("\xC3\x84rger 1.2-BETA"), "\xC3\x84rger 1.2-beta");
}

TEST(StringsAsciiIequal, OnlyAsciiLetterCaseIsIgnored) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Content-Type", "content-type", true},
      {"DA39A3EE", "da39a3ee", true},
      {"abc", "abcd", false},
      {"[", "{", false},  // 0x20 apart, but no letters
      {"@", "`", false},
      {"\xC3\x84", "\xC3\xA4", false},  // only ASCII letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strings::ascii_iequal(c.a, c.b), c.equal) << c.a << " " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(strings::ascii_iequal(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace qt::core
