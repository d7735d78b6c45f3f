// Game and JVM argument lists: the fault table, the two forms of each entry
// and value, and what the writer gives back.
#include <gtest/gtest.h>

#include "meta/read_three_ways.hpp"
#include "meta/version.hpp"

namespace qt::meta {
namespace {

// Puts the text in unparsed, so that repeated keys and syntax errors reach the reader as they are
// written in the tables.
std::string doc_with(std::string_view arguments) { return R"({"id":"x","arguments":)" + std::string(arguments) + "}"; }

// Reads one document as text, as bytes and from a parsed value, so that a test can compare the
// outcomes.
test::ThreeWays<VersionJson> read_all(const std::string& doc) {
  return test::read_three_ways<VersionJson>(doc);
}

// Stands in the value column for "a parsed value gives the same outcome as the text".
constexpr const char* kSame = nullptr;
// An entry is either plain text or an object with rules and a value. When neither form fits, the
// cause inside is lost and this one message remains, as for an unknown action deep in a rule.
constexpr const char* kNoMatch = "data did not match any variant of untagged enum Argument";

// The list may be an object or an array by position, game first. Three rows differ for parsed
// values: one reports surplus elements in other words, and two have repeated keys, which parsing
// has already folded into one, so the fault shows in text and bytes alone.
TEST(ArgumentsReading, FaultTable) {
  struct Case {
    const char* arguments;
    const char* text;
    const char* value = kSame;
  } cases[] = {
      {"null", "ok"},
      {"{}", "ok"},
      {R"({"game":["a"]})", "ok"},
      {R"({"game":null})", "invalid type: null, expected a sequence"},
      {R"({"game":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"jvm":{}})", "invalid type: map, expected a sequence"},
      {R"([["a"]])", "ok"},
      {R"([])", "ok"},
      {R"(["a"])", "invalid type: string \"a\", expected a sequence"},
      {R"([[],[],[]])", "trailing characters", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Arguments"},
      {"\"--demo\"", "invalid type: string \"--demo\", expected struct Arguments"},
      {R"({"game":[""]})", "ok"},
      {R"({"game":[5]})", kNoMatch},
      {R"({"game":[true]})", kNoMatch},
      {R"({"game":[null]})", kNoMatch},
      {R"({"game":[["--a","b"]]})", kNoMatch},
      {R"({"game":[{"rules":[],"value":"x"}]})", "ok"},
      {R"({"game":[{"rules":[],"value":[]}]})", "ok"},
      {R"({"game":[{"rules":[],"value":["a",5]}]})", kNoMatch},
      {R"({"game":[{"rules":[],"value":null}]})", kNoMatch},
      {R"({"game":[{"rules":[],"value":{}}]})", kNoMatch},
      {R"({"game":[{"value":"x"}]})", kNoMatch},
      {R"({"game":[{"rules":[]}]})", kNoMatch},
      {R"({"game":[{"rules":null,"value":"x"}]})", kNoMatch},
      {R"({"game":[{"rules":{},"value":"x"}]})", kNoMatch},
      {R"({"game":[{"rules":[{"os":{}}],"value":"x"}]})", kNoMatch},
      {R"({"game":[{"rules":[{"action":"never"}],"value":"x"}]})", kNoMatch},
      {R"({"game":[{"rules":[],"rules":[],"value":"x"}]})", kNoMatch, "ok"},
      {R"({"game":[[[],"x"]]})", kNoMatch},
      {R"({"game":[{"rules":[["allow"]],"value":"x","note":[1]}]})", "ok"},
      {R"({"game":[],"game":[]})", "duplicate field `game`", "ok"},
      {R"({"game":[{"rules":[] "value":"x"}]})", "expected `,` or `}`"},
      {R"({"game":[],"jvm":[],"other":{"x":1}})", "ok"},
  };
  for (const auto& c : cases) {
    auto doc = doc_with(c.arguments);
    auto r = read_all(doc);
    // Passes the document along so that a failing row can be recognised.
    test::expect_outcomes(r, doc, c.text, c.value);
  }
}

// Null and a missing member both give no arguments, while {} gives arguments with two empty lists.
// The same difference between absent and empty must hold further down in the entries.
TEST(ArgumentsReading, FormsAsRead) {
  auto absent = VersionJson::deserialize_str(doc_with("null"));
  EXPECT_FALSE(absent->arguments);
  EXPECT_FALSE(VersionJson::deserialize_str(R"({"id":"x"})")->arguments);
  auto empty = VersionJson::deserialize_str(doc_with("{}"));
  ASSERT_TRUE(empty->arguments);
  EXPECT_TRUE(empty->arguments->game.empty() && empty->arguments->jvm.empty());
  // One element fills the first position, game; the missing second position leaves jvm empty and
  // is no fault.
  auto arr = VersionJson::deserialize_str(doc_with(R"([["g"]])"));
  ASSERT_EQ(arr->arguments->game.size(), 1u);
  EXPECT_TRUE(arr->arguments->jvm.empty());

  auto v = VersionJson::deserialize_str(doc_with(R"({"jvm":["",
      {"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"-Xss1M"},
      {"rules":[],"value":["-Done"]},
      {"rules":[],"value":[]}]})"));
  ASSERT_TRUE(v) << v.error().display();
  const auto& jvm = v->arguments->jvm;
  ASSERT_EQ(jvm.size(), 4u);
  EXPECT_TRUE(jvm[0].is_plain());
  // An empty text is an entry of its own and is not dropped.
  EXPECT_EQ(jvm[0].plain(), "");
  EXPECT_TRUE(jvm[1].conditional().value.is_single());
  EXPECT_EQ(jvm[1].conditional().rules[0].os->name, "windows");
  // A list holding one text stays a list and does not turn into a single value.
  EXPECT_FALSE(jvm[2].conditional().value.is_single());
  EXPECT_EQ(jvm[2].conditional().value.list(), std::vector<std::string>{"-Done"});
  EXPECT_TRUE(jvm[3].conditional().value.list().empty());
}

TEST(ArgumentsReading, SyntaxErrorInsideAnEntryIsTheReadersOwn) {
  auto r = VersionJson::deserialize_str("{\"id\":\"x\",\"arguments\":{\"game\":[\n{\"rules\":[] \"value\":\"x\"}]}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "expected `,` or `}` at line 2 column 13");
}

// The input has jvm before game and one entry with value before rules; the writer brings both into
// its fixed order but keeps the order of the entries.
TEST(ArgumentsWriting, FormsSurviveAndOrderHolds) {
  auto v = VersionJson::deserialize_str(doc_with(
      R"({"jvm":["-a"],"game":[{"value":"one","rules":[]},{"value":["only"],"rules":[{"action":"allow"}]},{"rules":[],"value":[]},"x"]})"));
  ASSERT_TRUE(v);
  EXPECT_EQ(core::json::dump(v->arguments->serialize()),
            R"({"game":[{"rules":[],"value":"one"},{"rules":[{"action":"allow"}],"value":["only"]},{"rules":[],"value":[]},"x"],"jvm":["-a"]})");
  auto back = VersionJson::deserialize_str(v->to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->arguments, v->arguments);
  // Checked on the text read back: "only" in brackets has to come back as a list, not as a single
  // value.
  EXPECT_FALSE(back->arguments->game[1].conditional().value.is_single());
  // Empty lists are written too, so arguments without entries do not turn into missing ones.
  EXPECT_EQ(core::json::dump(Arguments{}.serialize()), R"({"game":[],"jvm":[]})");
}

}  // namespace
}  // namespace qt::meta
