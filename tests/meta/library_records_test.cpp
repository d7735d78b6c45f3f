// Library and rule records: the readers' fault table over the three kinds of
// input, and what the writer gives back.
#include <gtest/gtest.h>

#include "meta/library.hpp"
#include "meta/read_three_ways.hpp"

namespace qt::meta {
namespace {

// The target is a list of libraries, so the three readers are named one by one: text, bytes and
// parsed value each have their own function on Library.
test::ThreeWays<std::vector<Library>> read_all(std::string_view doc) {
  return test::read_three_ways<std::vector<Library>>(
      doc, [](std::string_view t) { return Library::deserialize_vec_str(t); },
      [](std::span<const uint8_t> b) { return Library::deserialize_vec_slice(b); },
      [](const nlohmann::json& v) { return Library::deserialize_vec_value(v); });
}

// Left in the last column when a parsed value gives the same outcome as text.
constexpr const char* kSame = nullptr;
// "ok" stands for a successful read; other texts are the expected message. The last column is
// filled where reading from a parsed value differs.
struct Case {
  const char* doc;
  const char* text;
  const char* value = kSame;
};

// A library may be an object or an array of up to seven positions. Missing positions at the end
// count as absent, but the name must be there, so [] fails with length 0. With eight elements the
// text reader finds trailing characters, while the value reader can name the length.
TEST(LibraryReading, FaultTable) {
  // Rows worth knowing: size takes the full unsigned 64-bit range, up to 18446744073709551615, but
  // neither -1 nor 2.5. Unknown members are skipped, yet a syntax error inside them still counts.
  // A repeated member of a record is a fault in text, whereas a repeated key in the natives map is
  // accepted. One bad rule in the third library fails the whole list.
  const Case cases[] = {
      {R"([{"name":"a:b:c"}])", "ok"},
      {R"([])", "ok"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([{}])", "missing field `name`"},
      {R"([{"url":"u","sha1":"s","size":1,"rules":[]}])", "missing field `name`"},
      {R"([{"name":null}])", "invalid type: null, expected a string"},
      {R"([{"name":5}])", "invalid type: integer `5`, expected a string"},
      {R"(["a:b:c"])", "invalid type: string \"a:b:c\", expected struct Library"},
      {R"([["a:b:c"]])", "ok"},
      {R"([[]])", "invalid length 0, expected struct Library with 7 elements"},
      {R"([["a:b:c",null,null,null,null,null,null]])", "ok"},
      {R"([["a:b:c",null,null,null,null,null,null,null]])", "trailing characters",
       "invalid length 8, expected fewer elements in array"},
      {R"([{"name":"n","downloads":null,"url":null,"rules":null,"natives":null,"sha1":null,"size":null}])", "ok"},
      {R"([{"name":"n","size":0}])", "ok"},
      {R"([{"name":"n","size":18446744073709551615}])", "ok"},
      {R"([{"name":"n","size":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"name":"n","size":2.5}])", "invalid type: floating point `2.5`, expected u64"},
      {R"([{"name":"n","rules":[]}])", "ok"},
      {R"([{"name":"n","rules":"x"}])", "invalid type: string \"x\", expected a sequence"},
      {R"([{"name":"n","downloads":{}}])", "ok"},
      {R"([{"name":"n","downloads":[]}])", "ok"},
      {R"([{"name":"n","downloads":"x"}])", "invalid type: string \"x\", expected struct LibraryDownloads"},
      {R"([{"name":"n","downloads":{"artifact":null}}])", "ok"},
      {R"([{"name":"n","downloads":{"artifact":{}}}])", "ok"},
      {R"([{"name":"n","downloads":{"artifact":[]}}])", "ok"},
      {R"([{"name":"n","downloads":{"artifact":5}}])", "invalid type: integer `5`, expected struct Artifact"},
      {R"([{"name":"n","downloads":{"artifact":{"url":null}}}])", "invalid type: null, expected a string"},
      {R"([{"name":"n","downloads":{"artifact":{"path":1}}}])", "invalid type: integer `1`, expected a string"},
      {R"([{"name":"n","downloads":{"artifact":{"url":"u","x":{"y":[]}}}}])", "ok"},
      {R"([{"name":"n","downloads":{"classifiers":{"natives-linux":null}}}])", "invalid type: null, expected struct Artifact"},
      {R"([{"name":"n","downloads":{"classifiers":[]}}])", "invalid type: sequence, expected a map"},
      {R"([{"name":"n","natives":{"linux":"a","linux":"b"}}])", "ok"},
      {R"([{"name":"n","natives":{"linux":null}}])", "invalid type: null, expected a string"},
      {R"([{"name":"n","natives":"linux"}])", "invalid type: string \"linux\", expected a map"},
      {R"([{"name":"n","rules":[{}]}])", "missing field `action`"},
      {R"([{"name":"n","rules":[{"os":{"name":"linux"}}]}])", "missing field `action`"},
      {R"([{"name":"n","rules":[["allow"]]}])", "ok"},
      {R"([{"name":"n","rules":[[]]}])", "invalid length 0, expected struct Rule with 3 elements"},
      {R"([{"name":"n","rules":["allow"]}])", "invalid type: string \"allow\", expected struct Rule"},
      {R"([{"name":"n","rules":[{"action":"Allow"}]}])", "unknown variant `Allow`, expected `allow` or `disallow`"},
      {R"([{"name":"n","rules":[{"action":"deny"}]}])", "unknown variant `deny`, expected `allow` or `disallow`"},
      {R"([{"name":"n","rules":[{"action":{"disallow":null}}]}])", "ok"},
      {R"([{"name":"n","rules":[{"action":{"disallow":true}}]}])", "invalid type: boolean `true`, expected unit"},
      {R"([{"name":"n","rules":[{"action":5}]}])", "expected value", "invalid type: integer `5`, expected string or map"},
      {R"([{"name":"n","rules":[{"action":null}]}])", "expected value", "invalid type: null, expected string or map"},
      {R"([{"name":"n","rules":[{"action":{}}]}])", "expected value", "invalid value: map, expected map with a single key"},
      {R"([{"name":"n","rules":[{"action":"allow","os":{"name":"osx","arch":"x86","version":"^10\\."}}]}])", "ok"},
      {R"([{"name":"n","rules":[{"action":"allow","os":{}}]}])", "ok"},
      {R"([{"name":"n","rules":[{"action":"allow","os":5}]}])", "invalid type: integer `5`, expected struct OsRule"},
      {R"([{"name":"n","rules":[{"action":"allow","os":{"arch":7}}]}])", "invalid type: integer `7`, expected a string"},
      {R"([{"name":"n","rules":[{"action":"allow","features":{"x":"true"}}]}])",
       "invalid type: string \"true\", expected a boolean"},
      {R"([{"name":"n","rules":[{"action":"allow","features":{}}]}])", "ok"},
      {R"([{"name":"n","rules":[{"action":"allow","features":[]}]}])", "invalid type: sequence, expected a map"},
      {R"([{"name":"n","unknown":[1,2,{"x":null}]}])", "ok"},
      {R"([{"name":"n","unknown":[1 2]}])", "expected `,` or `]`"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name`", "ok"},
      {R"([{"name":"n","url":null,"url":"u"}])", "duplicate field `url`", "ok"},
      {R"([{"name":"a"},{"name":"b"},{"name":"c","rules":[{"os":{}}]}])", "missing field `action`"},
  };
  for (const auto& c : cases) {
    auto r = read_all(c.doc);
    // Takes both expected columns at once, since the outcomes of one document are judged together.
    test::expect_outcomes(r, c.doc, c.text, c.value);
  }
}

// The table above shows just whether a read succeeds; here the fields are looked at, above all
// where a short or odd form is accepted.
TEST(LibraryReading, ValuesAsRead) {
  auto libs = Library::deserialize_vec_str(R"([
    {"name":"a:b:c","natives":{"linux":"first","linux":"second"}},
    {"name":"x"},
    {"name":"n","downloads":{"artifact":[]},"rules":[["allow"],{"action":{"disallow":null},"os":{"name":"osx","version":"1"}}]},
    ["d:e:f",null,"https://repo/"]
  ])");
  ASSERT_TRUE(libs) << libs.error().display();
  ASSERT_EQ(libs->size(), 4u);
  // In a map the later of two equal keys wins, even when reading text.
  EXPECT_EQ((*libs)[0].natives->at("linux"), "second");
  // Members that were not given equal those of a default record, so nothing is filled in on
  // reading.
  EXPECT_EQ((*libs)[1], Library{.name = "x"});
  const auto& n = (*libs)[2];
  // An empty array is an artifact with no position filled: url falls back to empty text, while
  // path stays absent.
  EXPECT_EQ(n.downloads->artifact->url, "");
  EXPECT_FALSE(n.downloads->artifact->path);
  ASSERT_EQ(n.rules->size(), 2u);
  // ["allow"] fills the first position, the action, and equals a default rule; so the default
  // action is allow, without system or features.
  EXPECT_EQ((*n.rules)[0], Rule{});
  EXPECT_EQ((*n.rules)[1].action, RuleAction::Disallow);
  // The "version" in the input is accepted but leaves no trace: the result equals a system rule
  // with a name alone.
  EXPECT_EQ((*n.rules)[1].os, (OsRule{"osx", std::nullopt}));
  // By position the order is name, downloads, url; the null in second place leaves downloads
  // absent.
  EXPECT_EQ((*libs)[3].url, "https://repo/");

  // From a parsed value a repeated key holds the later value.
  auto dup = Library::deserialize_vec_value(nlohmann::json::parse(R"([{"name":"a","name":"b"}])"));
  ASSERT_TRUE(dup);
  EXPECT_EQ((*dup)[0].name, "b");
}

// A rule list may be null, unlike the library list, which refuses it. The result has two levels,
// success of the read and presence of a list, so null and [] stay apart and both levels are
// checked.
TEST(RuleReading, NullGivesNoList) {
  auto none = Rule::deserialize_vec_str("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto empty = Rule::deserialize_vec_value(nlohmann::json::array());
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_TRUE((*empty)->empty());
  EXPECT_EQ(Rule::deserialize_vec_str("{}").error().msg, "invalid type: map, expected a sequence");
  // The place is the end of the unknown word: in [{"action":"x"}] the closing quote of "x" is
  // column 14.
  EXPECT_EQ(Rule::deserialize_vec_slice(test::as_bytes(R"([{"action":"x"}])")).error().display(),
            "unknown variant `x`, expected `allow` or `disallow` at line 1 column 14");
}

// The input mixes the order of members on purpose. The writer uses a fixed order, leaves out what
// is absent and keeps what is present but empty, so {} and [] survive.
TEST(LibraryWriting, MembersInOrderAndReadBack) {
  auto libs = Library::deserialize_vec_str(R"([
    {"name":"only"},
    {"size":3,"sha1":"h","natives":{},"rules":[],"url":"https://r/","downloads":{},"name":"all","extract":{"exclude":["META-INF/"]}},
    {"name":"art","downloads":{"classifiers":{"natives-linux":{"url":"c"}},"artifact":{"size":1,"url":"","path":"p"}},
     "rules":[{"features":{"has_custom_resolution":true},"os":{"arch":"x86","name":"windows"},"action":"disallow"}]}
  ])");
  ASSERT_TRUE(libs) << libs.error().display();
  EXPECT_EQ(core::json::dump((*libs)[0].serialize()), R"({"name":"only"})");
  // "extract" is no member of the record, so it is skipped on reading and does not come back.
  EXPECT_EQ(core::json::dump((*libs)[1].serialize()),
            R"({"name":"all","downloads":{},"url":"https://r/","rules":[],"natives":{},"sha1":"h","size":3})");
  // The fixed order holds in the nested records as well: path, url, size in an artifact, and name
  // before arch in the system rule.
  EXPECT_EQ(core::json::dump((*libs)[2].serialize()),
            R"({"name":"art","downloads":{"artifact":{"path":"p","url":"","size":1},"classifiers":{"natives-linux":{"url":"c"}}},)"
            R"("rules":[{"action":"disallow","os":{"name":"windows","arch":"x86"},"features":{"has_custom_resolution":true}}]})");
  // An artifact's url is written even when empty, whereas its absent path and size are left out.
  EXPECT_EQ(core::json::dump(Artifact{}.serialize()), R"({"url":""})");

  // The ordered form of JSON keeps members as they were inserted; the plain one would sort them by
  // name.
  core::json::ordered list = core::json::ordered::array();
  for (const auto& l : *libs) list.push_back(l.serialize());
  auto back = Library::deserialize_vec_str(core::json::dump_pretty(list));
  ASSERT_TRUE(back);
  // Compares records, not text, so the "extract" dropped at the first read makes no difference.
  // This also shows that the indented form is read like the compact one.
  EXPECT_EQ(*back, *libs);
}

}  // namespace
}  // namespace qt::meta
