#include "shell/page_script.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

TEST(PageScript, OnlyMessagesBehindTheWholeSealAreThePages) {
  const std::string seal = "0123456789abcdef0123456789abcdef";
  const std::string call = R"({"id":1,"cmd":"app_info"})";
  struct Case {
    std::string posted;
    std::optional<std::string> message;
  } cases[] = {
      {seal + call, call},
      {seal, ""},
      {call, std::nullopt},                              // a frame's own handler
      {"1" + seal.substr(1) + call, std::nullopt},       // first character wrong
      {seal.substr(0, 31) + "0" + call, std::nullopt},   // last character wrong
      {seal.substr(0, 16), std::nullopt},                // a part of it
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = unsealed_message(c.posted, seal);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.message) << c.posted;
  }
  // Without a seal nothing passes, not even an empty message.
  EXPECT_EQ(unsealed_message(call, ""), std::nullopt);
  EXPECT_EQ(unsealed_message("", ""), std::nullopt);
}

TEST(PageScript, TheSealStaysOneStringLiteralOfTheScript) {
  std::string script = page_start_script("0123abcd");
  EXPECT_NE(script.find("var seal = \"0123abcd\";"), std::string::npos);
  EXPECT_EQ(script.find("0123abcd"), script.rfind("0123abcd"));
  // Quotes cannot end the literal early.
  EXPECT_NE(page_start_script(R"(a"b\c)").find(R"(var seal = "a\"b\\c";)"), std::string::npos);
}

}  // namespace
}  // namespace qt::shell
