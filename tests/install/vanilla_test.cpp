/*
 * Installs vanilla versions from a loopback mirror and checks what lands in the state's meta
 * folder, which progress steps are reported and which errors come back. A test writes version JSON
 * as text whose entries describe bytes it has just put on the mirror, parses it and hands it to
 * install_vanilla_files. State, mirror and sink belong to the fixture, so within one test the
 * files of an earlier install are still there for the next. The last two tests install nothing:
 * one parses a stored index, the other builds a single asset job.
 */
#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "support/install_support.hpp"
#include "install/vanilla.hpp"
#include "meta/version.hpp"
#include "support/mirror.hpp"

namespace qt::install {
namespace {

namespace fs = std::filesystem;
using test::Progress;

// Declaration order matters here: members are built from top to bottom, so home exists before
// make_state uses it, and state before meta is derived from it. Destruction runs the other way and
// takes the state down before the mirror and the home folder.
struct VanillaFixture : ::testing::Test {
  test::TempHome home;
  test::LoopbackMirror mirror{test::MirrorSpec{}};  // outlives the state's connections
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "inst"};
  fs::path meta = state->data_dir / "meta";

  void SetUp() override { mirror.apply_to(state->endpoints); }

  // The path must start with a slash. It is cut off before joining because appending an absolute
  // path to an fs::path replaces the folder instead of extending it; the URL keeps it.
  std::string serve(const std::string& path, const std::string& bytes) {
    test::write_file(mirror.content().folder / path.substr(1), bytes);
    return mirror.base() + path;
  }
  // {"url":..,"sha1":..,"size":..} of served bytes, plus extra members.
  std::string ref(const std::string& path, const std::string& bytes, const std::string& extra = "") {
    // Digest and size are computed from the served bytes, so the entry agrees with the download.
    // The extra members go in front of url, so a non-empty extra has to end with a comma.
    return R"({)" + extra + R"("url":")" + serve(path, bytes) + R"(","sha1":")" + core::sha1_hex(bytes) + R"(","size":)" +
           std::to_string(bytes.size()) + "}";
  }
  std::string index_of(const std::vector<std::pair<std::string, std::string>>& objects, const std::string& extra = "") {
    std::string s = "{" + extra + R"("objects":{)";
    for (size_t i = 0; i < objects.size(); ++i) {
      // The hash is used exactly as passed, in upper or lower case, both for the served path and
      // for the index entry: 01ab... is served as /resources/01/01ab.... Keys are numbered name0,
      // name1 and so on, so one hash can be listed twice without a duplicate key.
      serve("/resources/" + objects[i].first.substr(0, 2) + "/" + objects[i].first, objects[i].second);
      s += (i ? "," : "") + std::string(R"("name)") + std::to_string(i) + R"(":{"hash":")" + objects[i].first +
           R"(","size":)" + std::to_string(objects[i].second.size()) + "}";
    }
    return s + "}}";
  }
  meta::VersionJson version(const std::string& text) {
    auto v = meta::VersionJson::deserialize_str(text);
    if (!v) throw std::runtime_error(v.error().display());
    return *v;
  }
};

TEST_F(VanillaFixture, FetchesEveryKindOfFileIntoItsPlace) {
  const std::string a1 = "asset one", a2 = "asset two";
  const std::string h1 = core::sha1_hex(a1);
  std::string h2 = core::sha1_hex(a2);
  for (auto& ch : h2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // h1 is listed as name0 and name2, yet the progress below counts two assets: one job per
  // distinct hash.
  auto index = index_of({{h1, a1}, {h2, a2}, {h1, a1}}, R"("virtual":false,"map_to_resources":false,)");
  auto v = version(R"({"id":"1.0","downloads":{"client":)" + ref("/c/client.jar", "client") +
                   R"(},"libraries":[
      {"name":"org.test:lib:1.0","downloads":{"artifact":)" +
                   ref("/libraries/org/test/lib/1.0/lib-1.0.jar", "lib", R"("path":"org/test/lib/1.0/lib-1.0.jar",)") +
                   R"(}},
      {"name":"org.test:nourl:1.0","downloads":{"artifact":{"path":"org/test/nourl/1.0/nourl-1.0.jar","url":"","sha1":"00","size":1}}}],
    "logging":{"client":{"argument":"-Dlog=${path}","file":)" +
                   ref("/l/client-1.0.xml", "<xml/>", R"("id":"client-1.0.xml",)") + R"(,"type":"log4j2-xml"}},
    "assetIndex":)" + ref("/i/7.json", index, R"("id":"7","totalSize":18,)") + "}");

  ASSERT_TRUE(install_vanilla_files(*state, reporter, v));
  EXPECT_EQ(test::read_file(meta / "versions/1.0/1.0.jar"), "client");
  EXPECT_EQ(test::read_file(meta / "libraries/org/test/lib/1.0/lib-1.0.jar"), "lib");
  EXPECT_FALSE(fs::exists(meta / "libraries/org/test/nourl"));
  EXPECT_EQ(test::read_file(meta / "assets/log_configs/client-1.0.xml"), "<xml/>");
  EXPECT_EQ(test::read_file(meta / "assets/indexes/7.json"), index);
  EXPECT_EQ(test::read_file(meta / "assets/objects" / h1.substr(0, 2) / h1), a1);
  // The upper-case hash names the file and was checked without regard to case.
  EXPECT_EQ(test::read_file(meta / "assets/objects" / h2.substr(0, 2) / h2), a2);
  // Three library jobs: the client jar, the lib artifact and the log configuration. The nourl
  // artifact has an empty url and adds none, or the total would be 4.
  EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Bibliotheken werden geladen", 0, 0},
                                                    {"Bibliotheken", 1, 3},
                                                    {"Bibliotheken", 2, 3},
                                                    {"Bibliotheken", 3, 3},
                                                    {"Assets werden geladen", 0, 0},
                                                    {"Assets", 1, 2},
                                                    {"Assets", 2, 2}}));
  bool asked_object = false;
  for (const auto& r : mirror.requests()) asked_object |= r == "/resources/" + h1.substr(0, 2) + "/" + h1;
  EXPECT_TRUE(asked_object);

  // Everything present: four announcements and no request.
  sink.clear();
  mirror.clear_requests();
  ASSERT_TRUE(install_vanilla_files(*state, reporter, v));
  EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Bibliotheken werden geladen", 0, 0},
                                                    {"Bibliotheken", 0, 0},
                                                    {"Assets werden geladen", 0, 0},
                                                    {"Assets", 0, 0}}));
  EXPECT_EQ(mirror.request_count(), 0u);
}

TEST_F(VanillaFixture, AbsentPartsAndUnsafeNames) {
  // No downloads, no asset index; a logging id with a separator gets no job.
  for (const char* id : {"../evil.xml", "a/b.xml", "C:evil.xml", "a\\\\b.xml", ".."}) {
    sink.clear();
    // The file entry is complete and served, so the id alone decides that no job is made: the
    // total stays 0 and the install still succeeds. The four backslashes in the source are two in
    // the JSON text and one in the parsed id.
    auto v = version(std::string(R"({"id":"1.0","libraries":[],"logging":{"client":{"argument":"x","file":)") +
                     ref("/l/x.xml", "x", std::string(R"("id":")") + id + R"(",)") + "}}}");
    ASSERT_TRUE(install_vanilla_files(*state, reporter, v)) << id;
    EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Bibliotheken werden geladen", 0, 0}, {"Bibliotheken", 0, 0}})) << id;
  }
  EXPECT_FALSE(fs::exists(meta / "assets"));
  EXPECT_FALSE(fs::exists(state->data_dir / "evil.xml"));
  EXPECT_FALSE(fs::exists(meta / "versions"));

  // Asset index ids and asset hashes are checked before they become paths.
  struct Case {
    std::string index_id;
    std::string hash;
    std::string display;
  } cases[] = {
      {"../x", core::sha1_hex("a"), "Ungültige Asset-Index-ID: ../x"},
      {"a/b", core::sha1_hex("a"), "Ungültige Asset-Index-ID: a/b"},
      {"7", "../../../../etc/passwd", "Ungültiger Asset-Hash: ../../../../etc/passwd"},
      {"8", "ab", "Ungültiger Asset-Hash: ab"},
      {"9", std::string(39, 'a') + "g", "Ungültiger Asset-Hash: " + std::string(39, 'a') + "g"},
  };
  // The ids 7, 8 and 9 differ so that no case finds the index of the previous one on disk. The
  // last hash has the full 40 characters and fails on its g alone.
  for (const auto& c : cases) {
    std::string index = R"({"objects":{"x":{"hash":")" + c.hash + R"(","size":1}}})";
    auto v = version(R"({"id":"1.0","assetIndex":)" + ref("/i/" + c.index_id + ".json", index, R"("id":")" + c.index_id + R"(",)") +
                     "}");
    auto r = install_vanilla_files(*state, reporter, v);
    ASSERT_FALSE(r) << c.display;
    EXPECT_EQ(r.error().display(), c.display);
  }
  EXPECT_TRUE(test::tree_of(meta / "assets" / "objects").empty());

  // A version id that is no plain name never names the client jar.
  auto v = version(R"({"id":"../1.0","downloads":{"client":)" + ref("/c/j.jar", "j") + "}}");
  auto r = install_vanilla_files(*state, reporter, v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
}

TEST_F(VanillaFixture, AssetIndexOnDiskIsTrustedAndParsedStrictly) {
  // A present index of the listed size is used as it lies, whatever its digest.
  const std::string a = "A";
  const std::string on_disk = R"({"objects":{"a":{"hash":")" + core::sha1_hex(a) + R"(","size":1}}})";
  serve("/resources/" + core::sha1_hex(a).substr(0, 2) + "/" + core::sha1_hex(a), a);
  test::write_file(meta / "assets/indexes/5.json", on_disk);
  // The listed sha1 is forty zeros and the test puts nothing at /i/5.json, so the install can
  // succeed only by reading the index already on disk. The asset it lists is then fetched from the
  // mirror.
  auto v = version(R"({"id":"1.0","assetIndex":{"id":"5","url":")" + mirror.base() + R"(/i/5.json","sha1":")" +
                   std::string(40, '0') + R"(","size":)" + std::to_string(on_disk.size()) + "}}");
  ASSERT_TRUE(install_vanilla_files(*state, reporter, v));
  EXPECT_EQ(test::read_file(meta / "assets/objects" / core::sha1_hex(a).substr(0, 2) / core::sha1_hex(a)), a);

  struct Case {
    std::string text;
    core::ErrorKind kind;
    std::string display;
  } cases[] = {
      {R"({"objects":{"a":{"hash":"x"}}})", core::ErrorKind::Json, "Ungültiges JSON: missing field `size` at line 1 column 28"},
      {R"({"other":1})", core::ErrorKind::Json, "Ungültiges JSON: missing field `objects` at line 1 column 11"},
      {R"([])", core::ErrorKind::Json, "Ungültiges JSON: invalid length 0, expected struct AssetIndex with 1 elements at line 1 column 2"},
      {R"({"objects":{"a":5}})", core::ErrorKind::Json, "Ungültiges JSON: invalid type: integer `5`, expected struct AssetObject at line 1 column 17"},
      {R"({"objects":{"a":{"hash":"x","size":1,"hash":"y"}}})", core::ErrorKind::Json, "Ungültiges JSON: duplicate field `hash` at line 1 column 43"},
      {R"({"objects":{}} x)", core::ErrorKind::Json, "Ungültiges JSON: trailing characters at line 1 column 16"},
      {"{\"objects\":{\"\xff\":{}}}", core::ErrorKind::Io, ""},
  };
  for (const auto& c : cases) {
    test::write_file(meta / "assets/indexes/6.json", c.text);
    // Listing the size of the text just written makes the installer read 6.json from disk. Columns
    // count from 1: in the first case 28 is the inner closing brace, where the missing size is
    // noticed, and in the duplicate case 43 is the end of the second "hash" key.
    auto v6 = version(R"({"id":"1.0","assetIndex":{"id":"6","url":"http://127.0.0.1:1/x","sha1":"0","size":)" +
                      std::to_string(c.text.size()) + "}}");
    auto r = install_vanilla_files(*state, reporter, v6);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    // An empty display means the message is not compared: the case with byte 0xff, which is not
    // valid UTF-8, checks the kind alone.
    if (!c.display.empty()) {
      EXPECT_EQ(r.error().display(), c.display);
    }
  }
}

TEST(AssetIndexRecord, ReadsTheVendorsIndex) {
  auto index = core::json::from_text<AssetIndex>(test::read_file(test::fixtures_dir() / "mojang/assets_index_1.12.trimmed.json"));
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_EQ(index->objects.size(), 155u);
  for (const auto& [name, object] : index->objects) {
    EXPECT_TRUE(is_asset_hash(object.hash)) << name;
    EXPECT_GT(object.size, 0u) << name;
  }
}

TEST_F(VanillaFixture, AssetJobsFollowTheHash) {
  // 8 + 32 characters give the 40 of a SHA-1 in hex. The first two, 01, name the folder in the URL
  // and on disk.
  const std::string hash = "0123abcd" + std::string(32, 'e');
  auto job = asset_download_jobs_next(state->data_dir, "https://resources.example", {hash, 42});
  EXPECT_EQ(job.url, "https://resources.example/01/" + hash);
  EXPECT_EQ(job.path, meta / "assets/objects/01" / hash);
  EXPECT_EQ(job.sha1, hash);
  EXPECT_EQ(job.size, 42u);
  EXPECT_FALSE(job.sha256);
}

}  // namespace
}  // namespace qt::install
