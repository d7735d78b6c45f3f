// Version files and the inheritance chain.
#include <gtest/gtest.h>

#include "meta/version.hpp"
#include "support/temp_home.hpp"

namespace qt::meta {
namespace {

// Writes version documents into a temporary data folder and checks how they are found, read and
// merged along inheritsFrom. A test calls put, which uses the id for both the folder and the file
// name, and then load_version_json for one document or resolve_version_chain for the merged
// result. The chain ends at the version without a parent, whose document id becomes jar_id. Path
// builders refuse ids that are not one plain name, and loading applies the same test to requested
// and inherited ids.
class VersionChain : public ::testing::Test {
 protected:
  // Must stay declared before data, whose initialiser calls it.
  test::TempHome home;
  std::filesystem::path data = home.data_dir();
  void put(const std::string& id, const std::string& text) {
    test::write_file(data / "meta" / "versions" / id / (id + ".json"), text);
  }
};

TEST_F(VersionChain, PathBuilders) {
  EXPECT_EQ(*version_json_path(data, "1.20.1"), data / "meta" / "versions" / "1.20.1" / "1.20.1.json");
  EXPECT_EQ(*client_jar_path(data, "1.20.1"), data / "meta" / "versions" / "1.20.1" / "1.20.1.jar");
  EXPECT_EQ(*natives_dir(data, "1.20.1"), data / "meta" / "natives" / "1.20.1");
  EXPECT_EQ(*client_jar_path(data, "1.14 Pre-Release 1"), data / "meta" / "versions" / "1.14 Pre-Release 1" / "1.14 Pre-Release 1.jar");
  // Backslash and colon are refused on Linux too, where both are legal in file names.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "C:", "a:b", "/abs"}) {
    EXPECT_FALSE(is_plain_version_id(bad)) << bad;
    EXPECT_FALSE(version_json_path(data, bad)) << bad;
    EXPECT_FALSE(client_jar_path(data, bad)) << bad;
    auto r = natives_dir(data, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Ungültige Versions-ID: ") + bad);
  }
  // Only the whole names "." and ".." are special; three dots are an ordinary folder name.
  EXPECT_TRUE(is_plain_version_id("..."));
}

TEST_F(VersionChain, LoadFailures) {
  auto missing = load_version_json(data, "1.20.1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::ErrorKind::Install);
  EXPECT_EQ(missing.error().display(),
            "Version 1.20.1 ist nicht installiert (" + (data / "meta/versions/1.20.1/1.20.1.json").string() + ").");

  // A lone Latin-1 byte is not UTF-8, so the file counts as unreadable: the kind is Install, as
  // for a directory in its place, and not Json.
  put("latin1", "{\"id\":\"caf\xE9\"}");
  EXPECT_EQ(load_version_json(data, "latin1").error().kind(), core::ErrorKind::Install);

  std::filesystem::create_directories(data / "meta/versions/dir/dir.json");
  EXPECT_EQ(load_version_json(data, "dir").error().kind(), core::ErrorKind::Install);

  // The mark is valid UTF-8, so the text reaches the parser and the failure is of kind Json at the
  // very first column.
  put("bom", "\xEF\xBB\xBF{\"id\":\"bom\"}");
  auto bom = load_version_json(data, "bom");
  ASSERT_FALSE(bom);
  EXPECT_EQ(bom.error().kind(), core::ErrorKind::Json);
  EXPECT_EQ(bom.error().display(), "Ungültiges JSON: expected value at line 1 column 1");

  put("bad", "{\"id\":\"bad\",\n\"libraries\":null}");
  EXPECT_EQ(load_version_json(data, "bad").error().display(),
            "Ungültiges JSON: invalid type: null, expected a sequence at line 2 column 16");

  // An id that would leave the versions folder opens nothing there.
  test::write_file(data / "meta" / "x" / "x.json", R"({"id":"x"})");
  for (const char* bad : {"../x", "..", "a/b", "a\\b", "a:b"}) {
    auto r = load_version_json(data, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
    // Loading words this as a version that is not installed, without a path, while the path
    // builders report the id itself as invalid.
    EXPECT_EQ(r.error().display(), std::string("Version ") + bad + " ist nicht installiert (ungültige Versions-ID).");
  }
}

TEST_F(VersionChain, StandaloneVersionIsItsOwnRoot) {
  put("1.20.1", R"({"id":"1.20.1","type":"release","libraries":[{"name":"a:b:1"}]})");
  auto v = resolve_version_chain(data, "1.20.1");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->jar_id, "1.20.1");
  auto plain = *load_version_json(data, "1.20.1");
  // Loading leaves jar_id empty and resolving fills it, so it is set by hand before the
  // comparison; the other fields must come through unchanged.
  plain.jar_id = "1.20.1";
  EXPECT_EQ(*v, plain);
}

TEST_F(VersionChain, MergeOrderOverThreeLevels) {
  put("C", R"({"id":"C","type":"release","mainClass":"c.Main","minecraftArguments":"--c",
    "arguments":{"game":["c1"],"jvm":["cj"]},"libraries":[{"name":"c:lib:1"}],
    "assetIndex":{"id":"c","url":"u","sha1":"s","size":1},"assets":"c","downloads":{"client":{"url":"cu","sha1":"cs","size":2}},
    "javaVersion":{"component":"jc","majorVersion":17},"logging":{}})");
  put("B", R"({"id":"B","inheritsFrom":"C","mainClass":"b.Main","arguments":{"game":["b1"]},
    "libraries":[{"name":"b:lib:1"},{"name":"c:lib:2"}],"assetIndex":{"id":"b","url":"u","sha1":"s","size":1}})");
  put("A", R"({"id":"A","inheritsFrom":"B","type":"snapshot","arguments":{"game":["a1"],"jvm":["aj"]},
    "libraries":[{"name":"a:lib:1"}]})");
  // A inherits from B and B from C. A single value comes from the nearest level that sets it: type
  // from A, mainClass from B, assets from C.
  auto v = resolve_version_chain(data, "A");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->id, "A");
  EXPECT_FALSE(v->inheritsFrom);
  EXPECT_EQ(v->jar_id, "C");
  EXPECT_EQ(v->type, "snapshot");
  EXPECT_EQ(v->mainClass, "b.Main");
  EXPECT_EQ(v->minecraftArguments, "--c");
  EXPECT_EQ(v->assetIndex->id, "b");
  EXPECT_EQ(v->assets, "c");
  EXPECT_EQ(v->downloads->client->url, "cu");
  EXPECT_EQ(v->javaVersion->majorVersion, 17u);
  // An empty logging object counts as set, which differs from having no logging.
  EXPECT_TRUE(v->logging && !v->logging->client);
  std::vector<std::string> libs;
  for (const auto& l : v->libraries) libs.push_back(l.name);
  // Libraries run from child to root and nothing is removed here. As resolve_libraries keeps the
  // first entry for a group and artifact, B's c:lib:2 then beats C's c:lib:1.
  EXPECT_EQ(libs, (std::vector<std::string>{"a:lib:1", "b:lib:1", "c:lib:2", "c:lib:1"}));
  std::vector<std::string> game, jvm;
  for (const auto& a : v->arguments->game) game.push_back(a.plain());
  for (const auto& a : v->arguments->jvm) jvm.push_back(a.plain());
  // Arguments run the other way, root first, so a child's come last. B has no jvm list and adds
  // nothing to that one.
  EXPECT_EQ(game, (std::vector<std::string>{"c1", "b1", "a1"}));
  EXPECT_EQ(jvm, (std::vector<std::string>{"cj", "aj"}));
}

TEST_F(VersionChain, ArgumentsMergeCases) {
  // Child arguments over a parent with only minecraftArguments: both stay.
  put("old", R"({"id":"old","minecraftArguments":"--username ${auth_player_name}"})");
  put("kid", R"({"id":"kid","inheritsFrom":"old","arguments":{"game":["--x"]}})");
  auto a = resolve_version_chain(data, "kid");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->minecraftArguments, "--username ${auth_player_name}");
  EXPECT_EQ(a->arguments->game.size(), 1u);

  // Empty child lists give exactly the parent's; no child arguments keeps the parent's.
  put("new", R"({"id":"new","arguments":{"game":["g"],"jvm":["j"]}})");
  put("empty", R"({"id":"empty","inheritsFrom":"new","arguments":{}})");
  put("none", R"({"id":"none","inheritsFrom":"new"})");
  auto parent = load_version_json(data, "new")->arguments;
  EXPECT_EQ(resolve_version_chain(data, "empty")->arguments, parent);
  EXPECT_EQ(resolve_version_chain(data, "none")->arguments, parent);
}

TEST_F(VersionChain, CyclesAndMissingParents) {
  put("self", R"({"id":"self","inheritsFrom":"self"})");
  EXPECT_EQ(resolve_version_chain(data, "self").error().display(), "Zirkuläre Vererbung bei self.");

  put("p", R"({"id":"p","inheritsFrom":"q"})");
  put("q", R"({"id":"q","inheritsFrom":"p"})");
  auto cyc = resolve_version_chain(data, "p");
  ASSERT_FALSE(cyc);
  EXPECT_EQ(cyc.error().kind(), core::ErrorKind::Install);
  // The walk goes p, q, p; the message names the id met for the second time.
  EXPECT_EQ(cyc.error().display(), "Zirkuläre Vererbung bei p.");

  put("orphan", R"({"id":"orphan","inheritsFrom":"gone"})");
  // The message names the absent parent, not the requested version.
  EXPECT_EQ(resolve_version_chain(data, "orphan").error().display(),
            "Version gone ist nicht installiert (" + (data / "meta/versions/gone/gone.json").string() + ").");

  // A parent id from the document that is not a plain id opens nothing outside the folder.
  test::write_file(data / "meta" / "evil" / "evil.json", R"({"id":"evil"})");
  put("climber", R"({"id":"climber","inheritsFrom":"../../evil"})");
  EXPECT_EQ(resolve_version_chain(data, "climber").error().display(),
            "Version ../../evil ist nicht installiert (ungültige Versions-ID).");

  // A broken ancestor is reported as Json.
  put("child", R"({"id":"child","inheritsFrom":"broken"})");
  put("broken", R"({"id":"broken","libraries":5})");
  EXPECT_EQ(resolve_version_chain(data, "child").error().kind(), core::ErrorKind::Json);
}

TEST_F(VersionChain, DocumentIdMayDifferFromItsFolder) {
  put("X", R"({"id":"Y"})");
  auto v = resolve_version_chain(data, "X");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->id, "Y");
  // The document's id is used, not its folder name, so a jar path made from jar_id leads to Y and
  // not to X.
  EXPECT_EQ(v->jar_id, "Y");
  // The cycle test uses the requested id, not the document's.
  put("R", R"({"id":"other","inheritsFrom":"R"})");
  EXPECT_EQ(resolve_version_chain(data, "R").error().display(), "Zirkuläre Vererbung bei R.");
  // A document id that is no plain id cannot become a path later on.
  put("sneaky", R"({"id":"../../sneaky"})");
  auto s = resolve_version_chain(data, "sneaky");
  ASSERT_TRUE(s);
  // Resolving accepts such an id; the refusal comes where a path is built from it.
  EXPECT_FALSE(client_jar_path(data, s->jar_id));
  EXPECT_FALSE(write_version_json(data, *s));
}

}  // namespace
}  // namespace qt::meta
