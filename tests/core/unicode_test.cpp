/*
 * Feeds single code points to the character tables and compares the UTF-8 text they append. Two
 * small helpers turn the appending functions into ones that return a string, so each expectation
 * starts from an empty one. A mapping may give more than one character.
 */
#include "core/unicode.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace qt::core::unicode {
namespace {

std::string lower(uint32_t cp) {
  std::string s;
  append_lower(s, cp);
  return s;
}
std::string upper(uint32_t cp) {
  std::string s;
  append_upper(s, cp);
  return s;
}

// The tables do not depend on the process locale, which stays "C" here.
TEST(Unicode, PropertiesAndCaseMappingsOfSingleCharacters) {
  // A null locale only asks for the current one and changes nothing.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  for (uint32_t cp : {U'a', U'Z', U'7', U'ä', U'Ω', U'中', U'٣', U'²', U'½', U'Ⅷ'}) EXPECT_TRUE(is_alphanumeric(cp)) << cp;
  for (uint32_t cp : {U' ', U'-', U'_', U',', U'&', U'€', U'\u00A0', U'🙂'}) EXPECT_FALSE(is_alphanumeric(cp)) << cp;

  EXPECT_EQ(lower(U'A'), "a");
  EXPECT_EQ(lower(U'Ü'), "ü");
  EXPECT_EQ(lower(U'Σ'), "σ");
  EXPECT_EQ(lower(U'İ'), "i\u0307");
  EXPECT_EQ(lower(U'ß'), "ß");
  EXPECT_EQ(upper(U'a'), "A");
  EXPECT_EQ(upper(U'é'), "É");
  EXPECT_EQ(upper(U'ß'), "SS");
  EXPECT_EQ(upper(U'ﬁ'), "FI");
  EXPECT_EQ(upper(U'1'), "1");
}

}  // namespace
}  // namespace qt::core::unicode
