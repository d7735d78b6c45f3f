// Base64 with the standard alphabet and padding: known texts both ways, and
// the strict decoder refusing every text another encoder would not write.
#include <gtest/gtest.h>

#include <string>

#include "core/base64.hpp"

namespace qt::core {
namespace {

TEST(Base64, EncodesAndDecodesKnownTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    auto back = base64_decode_strict(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, bytes);
    EXPECT_EQ(base64_encoded_length(bytes.size()), text.size());
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*base64_decode_strict(base64_encode(all)), all);
  EXPECT_EQ(base64_encoded_length(8 * 1024 * 1024), 11184812u);
}

TEST(Base64, StrictDecodingRefusesWhatNoEncoderWrites) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},   // white space
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},  // a line break
      {"Zm9-", "Invalid symbol 45, offset 3."},        // the URL alphabet
      {"Zm9_", "Invalid symbol 95, offset 3."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},    // padding in the middle
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},                       // padding left off
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},                    // too much padding
      {"Zm9v====", "Invalid padding"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // unused bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {std::string("Zm\0v", 4), "Invalid symbol 0, offset 2."},
      {"Zm\xc3\xa4v", "Invalid symbol 195, offset 2."},
  };
  for (const auto& [text, fault] : cases) {
    auto r = base64_decode_strict(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), fault) << text;
  }
}

}  // namespace
}  // namespace qt::core
