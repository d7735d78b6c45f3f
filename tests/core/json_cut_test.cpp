// Cutting a list of a JSON text short before it is parsed.
#include "core/json_cut.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace qt::core::json {
namespace {

TEST(CutListInText, BlanksTheItemsAfterTheFirstOnesOfTheNamedTopLevelList) {
  struct Case {
    std::string text;
    size_t keep;
    std::string want;  // the text afterwards
  };
  const std::vector<Case> cases{
      {R"({"hits":[1,2,3],"total":3})", 2, R"({"hits":[1,2  ],"total":3})"},
      {R"({"hits":[1,2,3]})", 0, R"({"hits":[     ]})"},
      {R"({"hits":[1,2,3]})", 3, R"({"hits":[1,2,3]})"},
      {R"({"hits":[]})", 1, R"({"hits":[]})"},
      // Strings holding brackets, commas, quotes and escapes; nested lists and objects.
      {R"( { "hits" : [ {"a":"],\"[,"} , [1,[2,3]] , "x\\" , {} ] } )", 2,
       R"( { "hits" : [ {"a":"],\"[,"} , [1,[2,3]]              ] } )"},
      // Line breaks stay where they were.
      {"{\"hits\":[1,\n2,\n3],\n\"n\":1}", 1, "{\"hits\":[1 \n  \n ],\n\"n\":1}"},
      // Every member of that name; a value, a deeper key or an escaped key is no such member.
      {R"({"hits":[1,2],"x":"hits","hits":[3,4]})", 1, R"({"hits":[1  ],"x":"hits","hits":[3  ]})"},
      {R"({"p":{"hits":[1,2]},"q":["hits",[1,2]]})", 1, R"({"p":{"hits":[1,2]},"q":["hits",[1,2]]})"},
      {R"({"h\u0069ts":[1,2]})", 1, R"({"h\u0069ts":[1,2]})"},
      {R"({"hits":{"a":[1,2]}})", 1, R"({"hits":{"a":[1,2]}})"},
      // Text that cannot be followed is left for the parser to refuse.
      {R"([{"hits":[1,2]}])", 1, R"([{"hits":[1,2]}])"},
      {R"({"hits":[1,2,"open])", 1, R"({"hits":[1,2,"open])"},
      {R"({"hits":[1,2,[3])", 1, R"({"hits":[1,2,[3])"},
      {R"({"hits":[1,2}])", 1, R"({"hits":[1,2}])"},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const bool cut = cut_list_in_text(text, "hits", c.keep);
    EXPECT_EQ(cut, c.want != c.text) << c.text;
    EXPECT_EQ(text, c.want) << c.text;
  }
}

// A fault after the cut list is reported where it stands in the text as sent.
TEST(CutListInText, LaterFaultsKeepTheirPositions) {
  const std::string sent = "{\"hits\":[{\"a\":1},\n{\"a\":2},\n{\"a\":3}],\n\"total\":tru}";
  std::string text = sent;
  ASSERT_TRUE(cut_list_in_text(text, "hits", 1));
  auto whole = parse(sent);
  auto cut = parse(text);
  ASSERT_FALSE(whole);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(), whole.error().display());
}

}  // namespace
}  // namespace qt::core::json
