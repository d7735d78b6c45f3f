// The reading layer's fault texts, on a table of documents.
#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"
#include "state/config.hpp"
#include "state/enums.hpp"

namespace qt::core {
namespace {

// Nested record for the items list. It reads from an object or from an array in field order, so
// ["b"] gives name "b" and leaves size unset.
struct Item {
  std::string name;
  std::optional<uint64_t> size;
  // The static local is built on the first call and handed out by reference afterwards. It ties
  // each JSON name to a data member and says whether that name must be present.
  static const json::Record<Item>& json_record() {
    static const json::Record<Item> r{"Item", {json::required("name", &Item::name), json::optional("size", &Item::size)}};
    return r;
  }
};

// The order of the fields in the record matters: an array fills them by position, so
// ["a",null,[],7] sets id, note, items and major in turn. Reordering them changes what such arrays
// mean and which texts the tests below expect.
struct Doc {
  std::string id;
  std::optional<std::string> note;
  std::vector<Item> items;
  // The width of the member sets the accepted range: 4294967296 is one more than 32 bits hold and
  // is refused as u32.
  std::optional<uint32_t> major;
  static const json::Record<Doc>& json_record() {
    static const json::Record<Doc> r{"Doc",
                                     {json::required("id", &Doc::id), json::optional("note", &Doc::note),
                                      json::optional("items", &Doc::items), json::optional("major", &Doc::major)}};
    return r;
  }
};

// Folds success and failure into one string, so a table row can expect either "ok" or the exact
// fault text with its position.
std::string text_fault(std::string_view doc) {
  auto r = json::read_text_as<Doc>(doc);
  return r ? std::string("ok") : r.error().display();
}

// Columns count from 1 and point at where the reader noticed the fault. In {"note":"x"} the
// missing id shows at the closing brace, column 12; in {"id":"a","id":"b"} the duplicate shows at
// the end of the second key, column 14. A line break restarts the count, and a null still counts
// as a first occurrence when the field comes again.
TEST(JsonReading, FaultTextsFromText) {
  struct Case {
    const char* doc;
    const char* expected;
  } cases[] = {
      {R"({"id":"a"})", "ok"},
      {R"({"id":"a","unknown":{"deep":[1,2]}})", "ok"},
      {R"({"note":"x"})", "missing field `id` at line 1 column 12"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","note":null,"note":"x"})", "duplicate field `note` at line 1 column 28"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","items":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
      {R"({"id":"a","items":[{"size":1}]})", "missing field `name` at line 1 column 29"},
      {R"({"id":"a","items":[{"name":"n","size":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 40"},
      {R"({"id":"a","items":[{"name":"n","size":2.5}]})", "invalid type: floating point `2.5`, expected u64 at line 1 column 41"},
      {R"({"id":"a","major":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"("text")", "invalid type: string \"text\", expected struct Doc at line 1 column 6"},
      {R"(null)", "invalid type: null, expected struct Doc at line 1 column 4"},
      {R"([])", "invalid length 0, expected struct Doc with 4 elements at line 1 column 2"},
      {R"(["a"])", "ok"},
      {R"(["a",null,[],7,"extra"])", "trailing characters at line 1 column 16"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{\"id\":\"a\",\n\"note\":7}", "invalid type: integer `7`, expected a string at line 2 column 8"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":tru})", "expected ident at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_fault(c.doc), c.expected) << c.doc;
}

// A parsed value has lost its source text, so faults come without "at line ... column ...". An
// array with too many elements also gets another text here: the value reader knows the full length
// 5, while the text reader stops at the comma after the fourth element with "trailing characters".
TEST(JsonReading, ParsedValuesHaveNoPositionAndNoDuplicates) {
  auto v = nlohmann::json::parse(R"({"id":"a","items":[{"name":"n"}],"major":3})");
  auto d = json::read_value_as<Doc>(v);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->items.size(), 1u);
  EXPECT_EQ(*d->major, 3u);

  auto missing = json::read_value_as<Doc>(nlohmann::json::parse(R"({"note":"x"})"));
  EXPECT_EQ(missing.error().display(), "missing field `id`");
  auto too_long = json::read_value_as<Doc>(nlohmann::json::parse(R"(["a",null,[],7,"extra"])"));
  EXPECT_EQ(too_long.error().display(), "invalid length 5, expected fewer elements in array");
}

// The second item is written as an array on purpose, so both readers have to accept the positional
// form inside a list and agree on it.
TEST(JsonReading, SameResultFromTextAndValue) {
  const char* doc = R"({"id":"x","note":"n","items":[{"name":"a","size":3},["b"]],"major":17})";
  auto a = json::read_text_as<Doc>(doc);
  auto b = json::read_value_as<Doc>(nlohmann::json::parse(doc));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->items.size(), b->items.size());
  EXPECT_EQ(a->items[1].name, "b");
  EXPECT_EQ(b->items[0].size, 3u);
}

// An enumeration is a plain string or an object with exactly one member whose value is null. Names
// match byte for byte, so a capital letter or a leading space makes an unknown variant, and the
// fault lists the accepted names.
TEST(JsonReading, EnumerationsByNameOrOneMemberObject) {
  struct Case {
    const char* doc;
    const char* expected;
  } cases[] = {
      {R"("neoforge")", "neoforge"},
      {R"({"neoforge":null})", "neoforge"},
      {R"("NeoForge")", "unknown variant `NeoForge`, expected one of `vanilla`, `fabric`, `quilt`, `forge`, `neoforge`"},
      {R"(" neoforge")", "unknown variant ` neoforge`, expected one of `vanilla`, `fabric`, `quilt`, `forge`, `neoforge`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"fabric":null,"quilt":null})", "invalid value: map, expected map with a single key"},
      {R"({"neoforge":1})", "invalid type: integer `1`, expected unit"},
      {R"(4)", "invalid type: integer `4`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = json::read_value_as<state::Loader>(nlohmann::json::parse(c.doc));
    // Success gives the name of the value read and failure the fault text, so one column of the
    // table covers both.
    std::string got = r ? std::string(state::name_of(*r)) : r.error().display();
    EXPECT_EQ(got, c.expected) << c.doc;
  }
  // From text the enum reader reports a non-enum value the way the text reader does.
  EXPECT_EQ(json::read_text_as<state::Loader>("4").error().msg, "expected value");
  // The accepted spelling has no underscore, and the last check shows that platform names are
  // case-sensitive too.
  EXPECT_FALSE(json::read_value_as<state::ContentType>(nlohmann::json("resource_pack")));
  EXPECT_EQ(*json::read_value_as<state::ContentType>(nlohmann::json("resourcepack")), state::ContentType::ResourcePack);
  EXPECT_FALSE(json::read_value_as<state::Platform>(nlohmann::json("CurseForge")));
}

TEST(JsonReading, StringsAndNumbers) {
  auto s = json::parse(R"("a\u00e4\ud83d\ude00\n")");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->str(), "a\xC3\xA4\xF0\x9F\x98\x80\n");
  // C3 opens a two-byte sequence and needs a byte from 80 to BF next; 28 is outside that range.
  EXPECT_EQ(json::parse("\"\xC3\x28\"").error().msg, "invalid unicode code point");
  EXPECT_EQ(json::parse("\"a\x01\"").error().msg, "control character (\\u0000-\\u001F) found while parsing a string");
  // The largest unsigned and the smallest signed 64-bit integer must both come back exactly; going
  // through a double would round the first up to 2^64.
  EXPECT_EQ(json::parse("18446744073709551615")->uint_value(), 18446744073709551615ull);
  EXPECT_EQ(json::parse("-9223372036854775808")->int_value(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(json::parse("1e400").error().msg, "number out of range");
  EXPECT_EQ(json::parse("01").error().msg, "invalid number");
  // The brackets are never closed either, but the depth limit is reached before the end of the
  // text, so that is the fault reported.
  std::string deep(200, '[');
  EXPECT_EQ(json::parse(deep).error().msg, "recursion limit exceeded");
}

// Strings are held in the node up to eight bytes and apart beyond; either
// way the bytes come back whole, a NUL among them too, and copies stand alone.
TEST(JsonReading, StringsOfEveryLengthAndCopiesOfTrees) {
  // The lengths straddle the eight-byte limit: "8 bytes!" just fits in the node and "9 bytes!!"
  // does not. The text with a NUL needs its length given, or the constructor would stop after "a".
  for (std::string s : {std::string(), std::string("a"), std::string("1.20.1"), std::string("8 bytes!"),
                        std::string("9 bytes!!"), std::string("a\0b", 3), std::string(300, 'x')}) {
    auto n = json::parse(nlohmann::json(s).dump());
    ASSERT_TRUE(n) << s;
    EXPECT_EQ(n->str(), s);
    json::Node copy = *n;
    EXPECT_EQ(copy.str(), s);
    json::Node moved = std::move(copy);
    EXPECT_EQ(moved.str(), s);
    // Moving from a node leaves it null, whichever way its string was held.
    EXPECT_TRUE(copy.is_null());
  }
  auto doc = json::parse(R"({"a":[1,"a long string of text",{"b":[]}],"c":"short"})");
  ASSERT_TRUE(doc);
  json::Node copy = *doc;
  // Emptying the inner list and replacing a string in the copy must leave the original document as
  // parsed, which shows that the copy shares no storage with it.
  copy.members_to_change()[0].value.items_to_change().clear();
  copy.members_to_change()[1].value.set_string("changed");
  EXPECT_EQ(json::to_value(*doc), nlohmann::json::parse(R"({"a":[1,"a long string of text",{"b":[]}],"c":"short"})"));
  EXPECT_EQ(json::to_value(copy), nlohmann::json::parse(R"({"a":[],"c":"changed"})"));
  // Assigning over a tree that already holds changed content has to replace all of it.
  copy = *doc;
  EXPECT_EQ(json::to_value(copy), json::to_value(*doc));
}

// A node given one of its own items or members keeps that value whole, though
// releasing what the node held frees the list the value lived in. The blocks
// freed are handed out again before the result is read, so a value read from
// freed memory shows as a wrong one even without a memory checker.
TEST(JsonReading, ANodeTakesOneOfItsOwnChildren) {
  // At 300 bytes the text is far beyond what a node holds itself, so it lives in a separate block
  // that a wrong order of release and take-over would lose.
  const std::string long_text(300, 'l');
  struct Case {
    const char* what;
    std::string doc;
    // Returns a reference into the tree, not a copy, so the source of the assignment really lies
    // inside its target.
    std::function<json::Node&(json::Node&)> child;
    nlohmann::json expected;
  } cases[] = {
      {"a long string item", nlohmann::json::array({long_text, "b"}).dump(),
       [](json::Node& n) -> json::Node& { return n.items_to_change()[0]; }, long_text},
      {"a long string member", nlohmann::json({{"a", 1}, {"b", long_text}}).dump(),
       [](json::Node& n) -> json::Node& { return n.members_to_change()[1].value; }, long_text},
      {"a short string item", R"(["short","other"])", [](json::Node& n) -> json::Node& { return n.items_to_change()[1]; },
       "other"},
      {"a list item", nlohmann::json::array({nlohmann::json::array({long_text, 2}), 3}).dump(),
       [](json::Node& n) -> json::Node& { return n.items_to_change()[0]; }, nlohmann::json::array({long_text, 2})},
      {"an object member", nlohmann::json({{"x", {{"y", long_text}}}}).dump(),
       [](json::Node& n) -> json::Node& { return n.members_to_change()[0].value; }, nlohmann::json({{"y", long_text}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = json::parse(c.doc);
    ASSERT_TRUE(doc);
    json::Node node = std::move(*doc);
    // The source sits in a list owned by the target. The assignment has to take the child's
    // content out before it frees that list.
    node = std::move(c.child(node));
    std::vector<std::string> reuse;
    // The first loop asks for blocks of about the size of the long text, 300 to 315 characters,
    // and the second for smaller ones from 0 to 120. All stay in the vector while the node is
    // read, so reused memory keeps its 'r' bytes.
    for (int i = 0; i < 16; ++i) reuse.emplace_back(long_text.size() + static_cast<size_t>(i), 'r');
    for (int i = 0; i < 16; ++i) reuse.emplace_back(static_cast<size_t>(8 * i), 'r');
    EXPECT_EQ(json::to_value(node), c.expected);
  }
}

// A document is refused where what it would take in memory passes the bound,
// whatever its shape: a long list of tiny values, many small objects, long
// strings. The same text reads under a larger bound.
TEST(JsonReading, DocumentsBeyondTheMemoryBoundAreRefused) {
  // Each text below is itself shorter than this bound: the longest has 10,000 strings of 102 bytes
  // with their quotes, 1,030,001 bytes with commas and brackets against 1,048,576. A refusal
  // therefore has to come from counting the memory the nodes take, not the length of the text.
  constexpr size_t kBound = size_t{1} << 20;
  auto repeat = [](std::string_view head, std::string_view item, size_t n, std::string_view tail) {
    std::string out(head);
    for (size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      out += item;
    }
    return out += tail;
  };
  const std::string cases[] = {
      repeat("[", "0", 100'000, "]"),
      repeat("[", "[]", 100'000, "]"),
      repeat("[", "[0]", 40'000, "]"),
      repeat("{\"a\":[", R"({"k":null})", 40'000, "]}"),
      repeat("[", "\"" + std::string(100, 'x') + "\"", 10'000, "]"),
  };
  for (const auto& text : cases) {
    auto refused = json::parse(text, kBound);
    ASSERT_FALSE(refused) << text.substr(0, 40);
    EXPECT_EQ(refused.error().msg, "document too large: over 1 MiB when read") << text.substr(0, 40);
    EXPECT_EQ(refused.error().line, 1u);
    EXPECT_GT(refused.error().col, 1u);
    EXPECT_TRUE(json::parse(text)) << text.substr(0, 40);
  }
  // Reading through a record reports it like any other fault.
  auto doc = json::read_text_as<Doc>(repeat(R"({"id":"a","items":[)", R"({"name":"n"})", 3'000'000, "]}"));
  ASSERT_FALSE(doc);
  // The exact column depends on how much memory each item takes, so the check stops before the
  // number.
  EXPECT_TRUE(doc.error().display().starts_with("document too large: over 160 MiB when read at line 1 column "))
      << doc.error().display();
}

// Depth counts open lists and objects, and a bare scalar has depth 0: "7" passes with a limit of 0
// while "[]" is cut. A limit of 3 allows [[[]]] and cuts the fourth level of [[[[]]]].
TEST(JsonNesting, BoundedReadingCutsOnlyWhatIsTooDeep) {
  auto wrap = [](size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string out;
    for (size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
  };
  struct Case {
    std::string text;
    size_t max_depth;
    bool cut;
  } cases[] = {
      {"[[[]]]", 3, false},
      {"[[[[]]]]", 3, true},
      {R"({"a":{"b":{}}})", 3, false},
      {R"({"a":{"b":{"c":[]}}})", 3, true},
      {R"([1,{"a":[2]},3])", 2, true},
      {"7", 0, false},
      {"[]", 0, true},
      // Brackets inside strings are text, escaped quotes and backslashes included.
      {R"(["[[[[{{{{"])", 1, false},
      {R"(["\"[[[[", "]]]]\\", {"k\"{[{[": "\\\"{{"}])", 2, false},
      {R"(["\\", [["x"]]])", 2, true},
      {wrap(json::kMaxDepth, "[", "", "]"), json::kMaxDepth, false},
      {wrap(json::kMaxDepth, "[", "1", "]"), json::kMaxDepth, false},
      {wrap(json::kMaxDepth + 1, "[", "", "]"), json::kMaxDepth, true},
      {wrap(json::kMaxDepth, "{\"k\":", "{}", "}"), json::kMaxDepth, true},
      {wrap(100000, "[", "", "]"), json::kMaxDepth, true},
      {wrap(100000, "{\"a\":", "null", "}"), json::kMaxDepth, true},
  };
  for (const auto& c : cases) {
    auto v = json::parse_value_bounded(c.text, c.max_depth);
    // Too much depth is no fault here: the read still succeeds, and the cut shows in the value,
    // where nested_too_deep finds it.
    ASSERT_TRUE(v) << c.text.substr(0, 60) << ": " << v.error().display();
    EXPECT_EQ(json::nested_too_deep(*v, c.max_depth), c.cut) << c.text.substr(0, 60);
    // What is not cut reads as the full parser reads it.
    if (!c.cut) {
      // A cut value lacks its deep parts, so comparing it with the full parse makes sense only for
      // uncut ones.
      EXPECT_EQ(*v, nlohmann::json::parse(c.text)) << c.text;
    }
  }

  // The part above the cut is kept, members after it too.
  auto v = json::parse_value_bounded(R"({"a":1,"b":[[[[0]]]],"c":[2],"b2":"]"})", 2);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 1);
  ASSERT_TRUE((*v)["b"].is_array());
  // The outer object is level 1 and the list under "b" level 2, so the first list inside that one
  // is level 3 and is replaced by a discarded value. It keeps its place as element 0, and "c",
  // which reaches just level 2, is read whole.
  EXPECT_TRUE((*v)["b"][0].is_discarded());
  EXPECT_EQ((*v)["c"], nlohmann::json::array({2}));
  EXPECT_EQ((*v)["b2"], "]");

  // Malformed text fails however deep it goes, with the parser's text.
  for (std::string bad :
       {std::string("[1,"), std::string(100000, '['), wrap(100000, "[", "", "]") + "]", std::string("[] x")}) {
    auto r = json::parse_value_bounded(bad, json::kMaxDepth);
    ASSERT_FALSE(r) << bad.substr(0, 60);
    // The text beyond the depth limit is still checked, or the 100,000 unclosed brackets would
    // pass as a mere cut. The message is the one nlohmann gives for a syntax error, unlike the
    // texts of json::parse.
    EXPECT_TRUE(r.error().msg.starts_with("[json.exception.parse_error.101]")) << r.error().msg;
  }
}

// Builds 100,001 nested objects by moving each one into the next; copying instead would duplicate
// the whole chain on every turn.
TEST(JsonNesting, TooDeepValuesAreFoundWithoutWalkingThem) {
  nlohmann::json deep = nlohmann::json::object();
  for (int i = 0; i < 100000; ++i) {
    nlohmann::json outer = nlohmann::json::object();
    outer["k"] = std::move(deep);
    deep = std::move(outer);
  }
  EXPECT_TRUE(json::nested_too_deep(deep));
  // The outer list, the object and the empty list make three levels, just within the limit. The
  // next check adds one list and goes over it.
  EXPECT_FALSE(json::nested_too_deep(nlohmann::json::parse(R"([1,"x",{"a":[]},null])"), 3));
  EXPECT_TRUE(json::nested_too_deep(nlohmann::json::parse(R"([1,"x",{"a":[[]]},null])"), 3));
  EXPECT_FALSE(json::nested_too_deep(nlohmann::json("text"), 0));
  // A part cut off by bounded reading counts as too deep wherever it sits.
  nlohmann::json cut = nlohmann::json::array({1, nlohmann::json(nlohmann::json::value_t::discarded)});
  // The list is only one level deep, so the discarded element alone must make the answer true.
  // Without that, a value already cut would look complete.
  EXPECT_TRUE(json::nested_too_deep(cut, json::kMaxDepth));
}

// The ordered type writes "b" before "a", as inserted. The byte FF cannot occur in UTF-8 and comes
// out as the replacement character U+FFFD, EF BF BD, where nlohmann's default strict dump would
// throw.
TEST(JsonWriting, CompactKeepsOrderAndReplacesBadUtf8) {
  json::ordered j;
  j["b"] = 1;
  j["a"] = "x\xff";
  EXPECT_EQ(json::dump(j), "{\"b\":1,\"a\":\"x\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qt::core
