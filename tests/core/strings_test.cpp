#include "core/strings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qt {
namespace {

TEST(StringsSplit, KeepsEveryPiece) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(strings::split("", ':'), V{""});
  EXPECT_EQ(strings::split("a", ':'), V{"a"});
  EXPECT_EQ(strings::split("a:b:c", ':'), (V{"a", "b", "c"}));
  EXPECT_EQ(strings::split("::a:", ':'), (V{"", "", "a", ""}));
  EXPECT_EQ(strings::split(std::string_view("a\0b", 3), '\0'), (V{"a", "b"}));
}

}  // namespace
}  // namespace qt
