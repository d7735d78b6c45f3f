// Version documents: the readers' fault table, the three kinds of input and
// the fixed writer layout.
#include <gtest/gtest.h>

#include "meta/read_three_ways.hpp"
#include "meta/version.hpp"
#include "support/temp_home.hpp"

namespace qt::meta {
namespace {

// Reads version documents through the text, bytes and parsed-value readers, compares outcomes and
// messages, and checks that the writer gives one layout whatever the input looked like. The helper
// here runs the three readers on one document; the fault table and the position test build on it.
// The writing tests go on from there: read, write with to_text, read again and compare for
// equality. The last one goes through write_version_json into a temporary data folder, where the
// id decides the path and a bad id must leave nothing behind.
test::ThreeWays<VersionJson> read_all(std::string_view doc) {
  return test::read_three_ways<VersionJson>(doc);
}

// A null pointer, so it can't be mistaken for an expected message, not even an empty one.
constexpr const char* kSame = nullptr;

// A row with two strings leaves value at its default, which means that the parsed-value reader
// must agree with the other two.
struct Case {
  const char* doc;
  const char* text;            // outcome from text and bytes (message without position)
  const char* value = kSame;   // outcome from a parsed value, when it differs
};

const std::string kAsset = R"({"id":"a","url":"u","sha1":"s","size":1})";

TEST(VersionJsonReading, FaultTable) {
  // In the array form each place stands for a field. Place 6 is libraries, which takes a list and
  // no null; the other places after the id may be null.
  const std::string twelve = R"(["x",null,null,null,null,null,[],null,null,null,null,null])";
  // One element too many: text and bytes meet it where the closing bracket should be and report
  // trailing characters, while a parsed array already has a known length of 13.
  const std::string thirteen = R"(["x",null,null,null,null,null,[],null,null,null,null,null,null])";
  // The table keeps only pointers into these strings, so they must live as long as cases.
  const std::string with_asset = R"({"id":"x","assetIndex":)" + kAsset + "}";
  // Optional fields take null as absent, while id and libraries refuse it. Unknown keys are
  // skipped but must still be valid JSON. A repeated key is an error for text and bytes only,
  // since a parsed object holds one value per key. Absent fields are reported in field order: an
  // assetIndex with just a size names id first. The number in "invalid length" is the place where
  // reading stopped: for javaVersion [] it is 1, because component at place 0 may be absent and
  // majorVersion at place 1 may not.
  const Case cases[] = {
      {R"({"id":"x"})", "ok"},
      {R"({"id":""})", "ok"},
      {R"({})", "missing field `id`"},
      {R"({"type":"release","libraries":[],"assets":"a"})", "missing field `id`"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"x","mainClass":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"x","libraries":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"x","libraries":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"x","inheritsFrom":null})", "ok"},
      {R"({"id":"x","inheritsFrom":null,"inheritsFrom":"y"})", "duplicate field `inheritsFrom`", "ok"},
      {R"({"id":"x","releaseTime":"2020","time":{"deep":[1,{}]}})", "ok"},
      {R"({"id":"x","extra":[1,}})", "expected value"},
      {with_asset.c_str(), "ok"},
      {R"({"id":"x","assetIndex":{"id":"a","url":"u","sha1":"s","size":1,"extra":true}})", "ok"},
      {R"({"id":"x","assetIndex":null})", "ok"},
      {R"({"id":"x","assetIndex":{"id":"a","sha1":"s","size":1}})", "missing field `url`"},
      {R"({"id":"x","assetIndex":{"size":1}})", "missing field `id`"},
      {R"({"id":"x","assetIndex":{"id":"a","url":"u","size":1}})", "missing field `sha1`"},
      {R"({"id":"x","assetIndex":{"id":"a","url":"u","sha1":"s","size":1,"size":2}})", "duplicate field `size`", "ok"},
      {R"({"id":"x","assetIndex":"a"})", "invalid type: string \"a\", expected struct FileRef"},
      {R"({"id":"x","assetIndex":["a","u","s"]})", "invalid length 3, expected struct FileRef with 4 elements"},
      {R"({"id":"x","downloads":{}})", "ok"},
      {R"({"id":"x","downloads":[]})", "ok"},
      {R"({"id":"x","downloads":5})", "invalid type: integer `5`, expected struct VersionDownloads"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s"}}})", "missing field `size`"},
      {R"({"id":"x","downloads":{"client":"u"}})", "invalid type: string \"u\", expected struct DownloadRef"},
      {R"({"id":"x","downloads":{"client":["u","s"]}})", "invalid length 2, expected struct DownloadRef with 3 elements"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s","size":0}}})", "ok"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s","size":18446744073709551615}}})", "ok"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s","size":-1}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s","size":1.5}}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"x","downloads":{"client":{"url":"u","sha1":"s","size":1e3}}})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"id":"x","javaVersion":{"majorVersion":17}})", "ok"},
      {R"({"id":"x","javaVersion":{"component":"java-runtime-gamma"}})", "missing field `majorVersion`"},
      {R"({"id":"x","javaVersion":{"majorVersion":17.0}})", "invalid type: floating point `17.0`, expected u32"},
      {R"({"id":"x","javaVersion":{"majorVersion":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"x","javaVersion":{"majorVersion":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"x","javaVersion":{"majorVersion":4294967295}})", "ok"},
      {R"({"id":"x","javaVersion":{"majorVersion":0}})", "ok"},
      {R"({"id":"x","javaVersion":"17"})", "invalid type: string \"17\", expected struct JavaVersionRef"},
      {R"({"id":"x","javaVersion":[null]})", "invalid length 1, expected struct JavaVersionRef with 2 elements"},
      {R"({"id":"x","javaVersion":[]})", "invalid length 1, expected struct JavaVersionRef with 2 elements"},
      {R"({"id":"x","javaVersion":[null,8]})", "ok"},
      {R"({"id":"x","logging":{}})", "ok"},
      {R"({"id":"x","logging":true})", "invalid type: boolean `true`, expected struct Logging"},
      {R"({"id":"x","logging":{"client":5}})", "invalid type: integer `5`, expected struct LoggingClient"},
      {R"({"id":"x","logging":{"client":{"argument":"a","file":null}}})", "invalid type: null, expected struct FileRef"},
      {R"({"id":"x","logging":{"client":{"file":{"id":"a","url":"u","sha1":"s","size":1}}}})", "missing field `argument`"},
      {R"({"id":"x","logging":{"client":{"argument":null,"file":{"id":"a","url":"u","sha1":"s","size":1}}}})",
       "invalid type: null, expected a string"},
      {R"({"id":"x","logging":{"client":["a"]}})", "invalid length 1, expected struct LoggingClient with 2 elements"},
      {R"([])", "invalid length 0, expected struct VersionJson with 12 elements"},
      {R"(["x",null,null,null,null,null])", "invalid length 7, expected struct VersionJson with 12 elements"},
      {R"(["x",null,null,null,null,null,[]])", "invalid length 7, expected struct VersionJson with 12 elements"},
      {twelve.c_str(), "ok"},
      {thirteen.c_str(), "trailing characters", "invalid length 13, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct VersionJson"},
      {R"("x")", "invalid type: string \"x\", expected struct VersionJson"},
      {R"(5)", "invalid type: integer `5`, expected struct VersionJson"},
      {R"({"id":"x"} {"id":"y"})", "trailing characters"},
      {"", "EOF while parsing a value"},
      // A byte-order mark is no JSON (the value parser skips it, so only text and bytes see it).
      {"\xEF\xBB\xBF{\"id\":\"x\"}", "expected value", "ok"},
  };
  // For the numeric rows the spelling matters: 17.0 and 1e3 are floating point although their
  // values are whole. majorVersion ends at 4294967295, the largest u32, so one more is refused,
  // while size takes the largest u64.
  for (const auto& c : cases) {
    auto r = read_all(c.doc);
    test::expect_outcomes(r, c.doc, c.text, c.value);
  }
}

TEST(VersionJsonReading, PositionsOnlyForTextAndBytes) {
  const char* doc = "{\n  \"id\": \"x\",\n  \"assetIndex\": {\"id\": \"a\", \"url\": \"u\", \"size\": 1}\n}";
  auto r = read_all(doc);
  // Column 50 is the brace that closes assetIndex; only there is it certain that no sha1 follows.
  EXPECT_EQ(r.text.error().display(), "missing field `sha1` at line 3 column 50");
  EXPECT_EQ(r.bytes.error().display(), r.text.error().display());
  // The value outcome is optional, so it is checked before it is opened.
  ASSERT_TRUE(r.value.has_value());
  // A parsed value no longer knows its place in the text, so this message has no position.
  EXPECT_EQ(r.value->error().display(), "missing field `sha1`");

  // A string that is not UTF-8 is refused by the bytes reader.
  std::string bad = "{\"id\":\"\xC3\x28\"}";
  // C3 opens a two-byte sequence, but 28 is no continuation byte.
  EXPECT_FALSE(VersionJson::deserialize_slice(test::as_bytes(bad)));
}

TEST(VersionJsonReading, OnlyIdGiven) {
  auto v = VersionJson::deserialize_str(R"({"id":"x"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->id, "x");
  EXPECT_FALSE(v->inheritsFrom || v->type || v->mainClass || v->minecraftArguments || v->arguments || v->assetIndex ||
               v->assets || v->downloads || v->javaVersion || v->logging);
  EXPECT_TRUE(v->libraries.empty());
  EXPECT_EQ(v->jar_id, "");
  // libraries is written even when empty, whereas the absent optional fields are left out. jar_id
  // does not appear: it is filled by resolving and is no part of the document.
  EXPECT_EQ(v->to_text(), "{\n  \"id\": \"x\",\n  \"libraries\": []\n}");
}

TEST(VersionJsonReading, ArrayFormEqualsObjectForm) {
  // The places follow the writer's field order, from id at 0 to logging at 11, and nested objects
  // such as assetIndex may be arrays as well.
  auto arr = VersionJson::deserialize_str(
      R"(["x","p","release","Main","--a",{"game":["g"]},[{"name":"a:b:1"}],["ai","u","s",3],"5",{"client":["cu","cs",9]},["c",17],{"client":["arg",["f","fu","fs",1]]}])");
  auto obj = VersionJson::deserialize_str(R"({"id":"x","inheritsFrom":"p","type":"release","mainClass":"Main",
      "minecraftArguments":"--a","arguments":{"game":["g"]},"libraries":[{"name":"a:b:1"}],
      "assetIndex":{"id":"ai","url":"u","sha1":"s","size":3},"assets":"5","downloads":{"client":{"url":"cu","sha1":"cs","size":9}},
      "javaVersion":{"component":"c","majorVersion":17},
      "logging":{"client":{"argument":"arg","file":{"id":"f","url":"fu","sha1":"fs","size":1}}}})");
  ASSERT_TRUE(arr) << arr.error().display();
  ASSERT_TRUE(obj) << obj.error().display();
  EXPECT_EQ(*arr, *obj);
}

TEST(VersionJsonWriting, FixedLayoutAndOrder) {
  // Keys out of order in the input, unknown keys, a javaVersion without component.
  auto v = VersionJson::deserialize_str(R"({
    "logging": {"client": {"file": {"size": 2, "sha1": "fs", "url": "fu", "id": "client-1.12.xml"}, "argument": "-Dx=${path}"}},
    "javaVersion": {"majorVersion": 8},
    "downloads": {},
    "assets": "1.12",
    "assetIndex": {"size": 1, "sha1": "s", "url": "u", "id": "1.12", "totalSize": 5},
    "libraries": [{"size": 7, "name": "a:b:1", "rules": [], "downloads": {"artifact": {"url": "", "path": "a/b/1/b-1.jar"}}}],
    "arguments": {"jvm": [], "game": ["--demo", {"value": ["--width", "1"], "rules": [{"action": "allow", "os": {}, "features": {}}]}]},
    "minecraftArguments": "--old",
    "mainClass": "M",
    "type": "release",
    "inheritsFrom": "base",
    "id": "child",
    "releaseTime": "dropped"
  })");
  ASSERT_TRUE(v) << v.error().display();
  // The order comes from the writer, not from the input: id moves from near the end to the front.
  // Unknown keys such as releaseTime and totalSize are gone. An absent component is written as
  // null, unlike the artifact's absent checksum, which is left out. Empty objects and lists are
  // kept in short form, so an empty rules list does not turn into an absent one.
  const char* expected = R"({
  "id": "child",
  "inheritsFrom": "base",
  "type": "release",
  "mainClass": "M",
  "minecraftArguments": "--old",
  "arguments": {
    "game": [
      "--demo",
      {
        "rules": [
          {
            "action": "allow",
            "os": {},
            "features": {}
          }
        ],
        "value": [
          "--width",
          "1"
        ]
      }
    ],
    "jvm": []
  },
  "libraries": [
    {
      "name": "a:b:1",
      "downloads": {
        "artifact": {
          "path": "a/b/1/b-1.jar",
          "url": ""
        }
      },
      "rules": [],
      "size": 7
    }
  ],
  "assetIndex": {
    "id": "1.12",
    "url": "u",
    "sha1": "s",
    "size": 1
  },
  "assets": "1.12",
  "downloads": {},
  "javaVersion": {
    "component": null,
    "majorVersion": 8
  },
  "logging": {
    "client": {
      "argument": "-Dx=${path}",
      "file": {
        "id": "client-1.12.xml",
        "url": "fu",
        "sha1": "fs",
        "size": 2
      }
    }
  }
})";
  EXPECT_EQ(v->to_text(), expected);

  // Reading the output back must give an equal document, so a field that the reader keeps but the
  // writer drops would show up here. The null written for component reads back as absent.
  auto again = VersionJson::deserialize_str(v->to_text());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
  EXPECT_FALSE(again->javaVersion->component);
}

TEST(VersionJsonWriting, LargestSizeAndEscapesSurvive) {
  // The size is 2^64-1, which neither a signed 64-bit integer nor a double can hold exactly, so it
  // must stay unsigned from reader to writer.
  auto v = VersionJson::deserialize_str(
      R"({"id":"x","mainClass":"a\"b\\c\nd\u0001é","assetIndex":{"id":"i","url":"u","sha1":"s","size":18446744073709551615}})");
  ASSERT_TRUE(v);
  auto text = v->to_text();
  EXPECT_NE(text.find("\"size\": 18446744073709551615"), std::string::npos);
  // Quote, backslash, newline and control character are written as escapes, while é stays plain
  // UTF-8.
  EXPECT_NE(text.find(R"("a\"b\\c\nd\u0001é")"), std::string::npos) << text;
  EXPECT_EQ(*VersionJson::deserialize_str(text), *v);
}

TEST(VersionJsonWriting, WritesIntoTheVersionFolderAndRefusesBadIds) {
  test::TempHome home;
  auto data = home.data_dir();
  VersionJson v;
  v.id = "1.20.1";
  ASSERT_TRUE(write_version_json(data, v));
  auto path = data / "meta" / "versions" / "1.20.1" / "1.20.1.json";
  // The file holds the same layout as to_text, with no line break at the end.
  EXPECT_EQ(test::read_file(path), "{\n  \"id\": \"1.20.1\",\n  \"libraries\": []\n}");
  // Replaced in full, no temporary file left beside it.
  v.type = "release";
  ASSERT_TRUE(write_version_json(data, v));
  EXPECT_EQ(*VersionJson::deserialize_str(test::read_file(path)), v);
  // The empty braces make a default directory_iterator, which is the end marker, so this counts
  // the entries of the folder. One means that just the JSON file is there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "C:x"}) {
    // Only the id changes; the rest of v was written successfully above, so the refusal must come
    // from the id.
    v.id = bad;
    auto r = write_version_json(data, v);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
  }
  // Seen from the versions folder, the id ../x leads to meta/x, so a folder there would mean that
  // directories were made before the id was checked.
  EXPECT_FALSE(std::filesystem::exists(data / "meta" / "x"));
  EXPECT_FALSE(std::filesystem::exists(data / "meta" / "versions" / "x"));
}

}  // namespace
}  // namespace qt::meta
