#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace qt {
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

}  // namespace
}  // namespace qt
