// The version manifest with its offline copy, and `versions_minecraft`
// through the headless driver, against a loopback mock of the manifest host.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "meta/manifest.hpp"
#include "support/driver_process.hpp"
#include "support/mock_server.hpp"
#include "support/temp_home.hpp"

namespace qt::meta {
namespace {

// Serves both as the mock's route and as the tail of the expected error texts, which quote the
// full URL. The two uses have to match the path that the fetch code requests.
constexpr const char* kPath = "/mc/game/version_manifest_v2.json";

// A manifest host whose answer the test changes between calls.
class ManifestHost {
 public:
  // The handler is registered before start(), so the first request already finds its route. It
  // captures `this` and runs on the server's own thread, which is why status and body are read
  // under the same mutex that answer() takes.
  ManifestHost() {
    srv_.http().Get(kPath, [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m_);
      ++hits_;
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    srv_.start();
  }
  // Status and body change under one lock, so a request sees either the old pair or the new pair
  // and no mix. The answer stays in force until the next call. Before the first call the host
  // gives 200 with an empty body.
  void answer(int status, std::string body) {
    std::lock_guard lock(m_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string base() const { return srv_.base(); }
  int hits() {
    std::lock_guard lock(m_);
    return hits_;
  }

 private:
  test::MockServer srv_;
  std::mutex m_;
  int status_ = 200;
  std::string body_;
  int hits_ = 0;
};

// Reads the fixture from disk on each call. Tests compare the cache file with this string byte for
// byte, so it must not be reformatted here.
std::string real_manifest() { return test::read_file(test::fixtures_dir() / "mojang/version_manifest_v2.trimmed.json"); }

// The real manifest with the entry "1.8" put back in its place.
std::string manifest_with_1_8() {
  // Parsed into the ordered type so that the keys keep their place when the text is written again.
  // The new entry goes directly before "1.7.10", and its releaseTime becomes the cut-off for the
  // filter.
  auto doc = core::json::ordered::parse(real_manifest());
  auto& versions = doc["versions"];
  for (auto it = versions.begin(); it != versions.end(); ++it)
    if ((*it)["id"] == "1.7.10") {
      versions.insert(it, core::json::ordered{{"id", "1.8"},
                                        {"type", "release"},
                                        {"url", "https://piston-meta.mojang.com/v1/packages/x/1.8.json"},
                                        {"time", "2021-12-03T08:41:40+00:00"},
                                        {"releaseTime", "2014-09-02T08:00:00+00:00"},
                                        {"sha1", "x"}});
      // Inserting into the array can invalidate `it`, so the loop has to end here.
      break;
    }
  return doc.dump(2);
}

// The filter cases differ only in id, type and time, so url and sha1 get fixed fillers. The braces
// fill the record by position: id, type, url, sha1, releaseTime.
ManifestVersion entry(std::string id, std::string type, std::string time) {
  return {std::move(id), std::move(type), "u", "s", std::move(time)};
}

// Keeps the order of the input, so a comparison with an expected list also checks that the filter
// does not reorder entries.
std::vector<std::string> ids(const std::vector<ManifestVersion>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.id);
  return out;
}

// The cut-off is the releaseTime of the first "1.8" entry, compared as plain text and not as a
// date. An equal time stays: with the cut-off "2014", y at "2014" is kept and x at "2013" goes. In
// the second case the later "1.8" of 2010 must not win, or "old" at "2014-08" would stay. In the
// fourth, "2014-09" is shorter than "2014-09-02" and so less, while "2014-09-02Z" is greater and
// stays.
TEST(ManifestFilter, CutOffAndTypes) {
  // No "1.8": every release and snapshot, whatever its time.
  EXPECT_EQ(ids(filter_manifest({entry("a", "release", "2000"), entry("b", "snapshot", ""), entry("c", "old_alpha", "3000")})),
            (std::vector<std::string>{"a", "b"}));
  // "1.8" itself stays; older entries go; the first "1.8" decides.
  EXPECT_EQ(ids(filter_manifest({entry("new", "snapshot", "2015"), entry("1.8", "release", "2014-09"),
                                 entry("1.8", "release", "2010"), entry("old", "release", "2014-08")})),
            (std::vector<std::string>{"new", "1.8"}));
  // A "1.8" of another type sets the cut-off and is dropped by the type test.
  EXPECT_EQ(ids(filter_manifest({entry("1.8", "old_beta", "2014"), entry("x", "release", "2013"), entry("y", "release", "2014")})),
            std::vector<std::string>{"y"});
  // Types match exactly; a proper prefix of the cut-off is less; an empty time is dropped.
  EXPECT_EQ(ids(filter_manifest({entry("1.8", "release", "2014-09-02"), entry("R", "Release", "2020"),
                                 entry("s", "snapshot ", "2020"), entry("p", "release", "2014-09"), entry("e", "release", ""),
                                 entry("z", "release", "2014-09-02Z")})),
            (std::vector<std::string>{"1.8", "z"}));
  // Bytes compare unsigned: a non-ASCII time sorts after every ASCII one.
  EXPECT_EQ(ids(filter_manifest({entry("1.8", "release", "2014"), entry("u", "release", "\xC3\xA9")})),
            (std::vector<std::string>{"1.8", "u"}));
  EXPECT_TRUE(filter_manifest({}).empty());
}

TEST(ManifestReading, FaultTexts) {
  // Reduces a result to "ok" or the bare message without line and column, so these cases pin the
  // wording only. The tests that go through display() pin the positions.
  auto r = [](std::string_view t) {
    auto m = core::json::read_text_as<VersionManifest>(t);
    return m ? std::string("ok") : m.error().msg;
  };
  EXPECT_EQ(r(R"({"versions":[],"latest":{}})"), "ok");
  EXPECT_EQ(r(R"({"latest":{}})"), "missing field `versions`");
  EXPECT_EQ(r(R"({"versions":[{"id":"a","type":"release","url":"u","releaseTime":"t"}]})"), "missing field `sha1`");
  // Several fields are missing here, and the one reported is `id`, the first in the record's
  // order.
  EXPECT_EQ(r(R"({"versions":[{"url":"u"}]})"), "missing field `id`");
  // A record may also be written as an array with its fields by position, but then all five must
  // be there, as the next case shows.
  EXPECT_EQ(r(R"({"versions":[["a","release","u","s","t"]]})"), "ok");
  EXPECT_EQ(r(R"({"versions":[["a","release","u","s"]]})"), "invalid length 4, expected struct ManifestVersion with 5 elements");
  // The outer array is the manifest in its positional form, and the inner empty array is its
  // `versions`.
  EXPECT_EQ(r(R"([[]])"), "ok");
  EXPECT_EQ(r(R"({"versions":[],"versions":[]})"), "duplicate field `versions`");
  EXPECT_EQ(r(R"({"versions":[{"id":"a","id":"b","type":"release","url":"u","sha1":"s","releaseTime":"t"}]})"),
            "duplicate field `id`");
  EXPECT_EQ(r(""), "EOF while parsing a value");
  EXPECT_EQ(r("<html></html>"), "expected value");
}

// Each test gets its own home folder, host and client, so no cache carries over from one test to
// another. `data` is initialised from `home` and therefore has to be declared after it.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = net::HttpClient::create();
    ASSERT_TRUE(c);
    http = std::move(*c);
  }
  std::filesystem::path cache() const { return manifest_cache_path(data); }

  test::TempHome home;
  std::filesystem::path data = home.data_dir();
  ManifestHost host;
  // Destroyed first: its idle connections close, so the host stops at once.
  std::unique_ptr<net::HttpClient> http;
};

TEST_F(Fetch, FreshAnswerReplacesTheCache) {
  host.answer(200, real_manifest());
  auto r = fetch_version_manifest(*http, host.base(), data);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 54u);
  EXPECT_EQ(r->front(), (ManifestVersion{"26.3-snapshot-9", "snapshot",
                                         "https://piston-meta.mojang.com/v1/packages/cc88c84a24aa6e73ec4b0c7b2237a36056b23563/26.3-snapshot-9.json",
                                         "cc88c84a24aa6e73ec4b0c7b2237a36056b23563", "2026-08-17T11:46:16+00:00"}));
  // The cache holds the body as received, not the filtered list. The second half shows this as
  // well: the stored text still contains "1.7.10", which the returned list drops.
  EXPECT_EQ(test::read_file(cache()), real_manifest());

  host.answer(200, manifest_with_1_8());
  // 52 is 54 plus the new "1.8" minus the three releases older than it: 1.7.10, 1.6.4 and 1.5.2.
  ASSERT_EQ(fetch_version_manifest(*http, host.base(), data)->size(), 52u);
  EXPECT_EQ(test::read_file(cache()), manifest_with_1_8());
  // Exactly one entry in the folder means that replacing the cache left no second file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache().parent_path()), {}), 1);
}

// The steps build on each other: first there is no cache, then a good one, then broken ones. A
// failing status falls back to the cache, and without one the HTTP error itself is returned and no
// file is created.
TEST_F(Fetch, OfflineUsesTheCache) {
  host.answer(404, "not found");
  auto none = fetch_version_manifest(*http, host.base(), data);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(none.error().display(), "Netzwerkfehler: HTTP-Status 404 (" + host.base() + kPath + ")");
  EXPECT_FALSE(std::filesystem::exists(cache()));

  test::write_file(cache(), real_manifest());
  for (int status : {404, 500, 599}) {
    host.answer(status, "");
    auto r = fetch_version_manifest(*http, host.base(), data);
    ASSERT_TRUE(r) << status;
    EXPECT_EQ(r->size(), 54u);
  }
  // Only 400 to 599 count as failures.
  host.answer(203, R"({"versions":[]})");
  // 203 is a success, so its empty list is returned although a full cache is there.
  auto other = fetch_version_manifest(*http, host.base(), data);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());

  // A cache that is not UTF-8 counts as missing; one that is no manifest fails with Json.
  host.answer(503, "");
  test::write_file(cache(), "{\"versions\":[\xFF]}");
  // The caller gets the error of the request, not one about the unreadable cache file.
  EXPECT_EQ(fetch_version_manifest(*http, host.base(), data).error().kind(), core::ErrorKind::Http);
  test::write_file(cache(), R"({"versions":{}})");
  // Column 13 is the brace that opens the map, the first character after `{"versions":`.
  EXPECT_EQ(fetch_version_manifest(*http, host.base(), data).error().display(),
            "Ungültiges JSON: invalid type: map, expected a sequence at line 1 column 13");
}

TEST_F(Fetch, ClosedHostWithoutCacheIsAnHttpError) {
  std::string base;
  {
    test::MockServer closed;
    closed.start();
    // The address is copied out while the server still runs, because it is needed after the block
    // has destroyed the server.
    base = closed.base();
  }  // stopped: its port refuses connections
  auto r = fetch_version_manifest(*http, base, data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
}

TEST_F(Fetch, AnswerThatIsNoManifestKeepsTheGoodCache) {
  test::write_file(cache(), real_manifest());
  // The positions show where the reader gives up. The missing `sha1` is noticed at the brace that
  // closes the entry, character 68, and the missing `versions` at the last brace of the document,
  // character 13. An empty body has no character to point at, hence column 0.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"", "Ungültiges JSON: EOF while parsing a value at line 1 column 0"},
      {"<!DOCTYPE html><html><body>Bad gateway</body></html>", "Ungültiges JSON: expected value at line 1 column 1"},
      {R"({"versions":[{"id":"a","type":"release","url":"u","releaseTime":"t"}]})",
       "Ungültiges JSON: missing field `sha1` at line 1 column 68"},
      {R"({"latest":{}})", "Ungültiges JSON: missing field `versions` at line 1 column 13"},
  };
  for (const auto& c : cases) {
    host.answer(200, c.body);
    auto r = fetch_version_manifest(*http, host.base(), data);
    ASSERT_FALSE(r) << c.body;
    // Unlike a failing status, an unreadable 200 answer does not fall back to the cache, even
    // though a good copy exists.
    EXPECT_EQ(r.error().display(), c.error);
    EXPECT_EQ(test::read_file(cache()), real_manifest()) << c.body;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache().parent_path()), {}), 1);
}

TEST_F(Fetch, CacheThatCannotBeWrittenIsAnIoError) {
  // A plain file named `meta` takes the place of the folder that holds the cache, so the write
  // must fail. The call then reports that error although the download itself was good.
  test::write_file(data / "meta", "a file where the folder should be");
  host.answer(200, real_manifest());
  auto r = fetch_version_manifest(*http, host.base(), data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
  EXPECT_TRUE(r.error().display().starts_with("Dateifehler: "));
}

TEST_F(Fetch, MalformedUtf8InTheBodyIsReplaced) {
  // The byte E9 starts a three-byte sequence in UTF-8, but a quote follows it, so it is malformed.
  // It becomes U+FFFD, the bytes EF BF BD, in the returned list and in the cache. The stored copy
  // is then valid UTF-8, which matters because a cache that is not would count as missing.
  host.answer(200, "{\"versions\":[{\"id\":\"caf\xE9\",\"type\":\"release\",\"url\":\"u\",\"sha1\":\"s\",\"releaseTime\":\"t\"}]}");
  auto r = fetch_version_manifest(*http, host.base(), data);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->at(0).id, "caf\xEF\xBF\xBD");
  EXPECT_NE(test::read_file(cache()).find("caf\xEF\xBF\xBD"), std::string::npos);
}

// ---- the command through the headless driver ----------------------------------

class VersionsCommand : public ::testing::Test {
 protected:
  // Points the driver at the mock through an endpoints file in the test's home. A second start in
  // the same test overwrites that file and shares the home, and with it the cache.
  test::DriverProcess start(const std::string& base) {
    auto file = home.root() / "endpoints.json";
    test::write_file(file, nlohmann::json{{"mojangMeta", base}}.dump());
    return test::DriverProcess(home.env(), {"--endpoints", file.string()});
  }
  static std::vector<std::string> ids_of(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["id"]);
    return out;
  }
  test::TempHome home;
  ManifestHost host;
};

TEST_F(VersionsCommand, ListsWithAndWithoutSnapshotsAndFallsBackToTheCache) {
  auto d = start(host.base());

  host.answer(200, real_manifest());
  auto releases = d.call("versions_minecraft", {{"includeSnapshots", false}});
  ASSERT_TRUE(releases.ok) << releases.raw;
  EXPECT_EQ(ids_of(releases.value), (std::vector<std::string>{"26.2", "26.1.2", "26.1.1", "26.1", "1.21.11", "1.21.1", "1.20.1",
                                                              "1.16.5", "1.12.2", "1.8.9", "1.7.10", "1.6.4", "1.5.2"}));
  // The command's reply names the type `kind` and leaves out url and sha1. Comparing the dumped
  // text pins the exact set of members.
  EXPECT_EQ(releases.value[4].dump(), R"({"id":"1.21.11","kind":"release","releaseTime":"2025-12-09T12:23:30+00:00"})");

  auto all = d.call("versions_minecraft", {{"includeSnapshots", true}});
  ASSERT_TRUE(all.ok);
  ASSERT_EQ(all.value.size(), 54u);
  EXPECT_EQ(all.value[0]["id"], "26.3-snapshot-9");
  EXPECT_EQ(all.value[0]["kind"], "snapshot");
  // Releases and snapshots interleaved in manifest order.
  auto all_ids = ids_of(all.value);
  // Gives the index of an id. An id that is not in the list yields the list's size, which is
  // greater than the index of any id found.
  auto pos = [&](const char* id) { return std::find(all_ids.begin(), all_ids.end(), id) - all_ids.begin(); };
  EXPECT_LT(pos("1.21.1"), pos("24w14potato"));
  EXPECT_LT(pos("24w14potato"), pos("1.20.1"));
  EXPECT_LT(pos("1.14 Pre-Release 1"), pos("1.12.2"));
  EXPECT_EQ(std::count(all_ids.begin(), all_ids.end(), "rd-132211"), 0);

  // With "1.8" in the manifest the older versions drop out.
  host.answer(200, manifest_with_1_8());
  auto cut = d.call("versions_minecraft", {{"includeSnapshots", false}});
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(ids_of(cut.value), (std::vector<std::string>{"26.2", "26.1.2", "26.1.1", "26.1", "1.21.11", "1.21.1", "1.20.1",
                                                         "1.16.5", "1.12.2", "1.8.9", "1.8"}));
  EXPECT_EQ(d.call("versions_minecraft", {{"includeSnapshots", true}}).value.size(), 52u);

  // 404: the cached copy, with a warning.
  host.answer(404, "gone");
  auto offline = d.call("versions_minecraft", {{"includeSnapshots", false}});
  ASSERT_TRUE(offline.ok) << offline.raw;
  // The cache keeps the unfiltered document, so equal lists show that the cut-off is applied again
  // when it is read.
  EXPECT_EQ(offline.value, cut.value);
  EXPECT_NE(d.stderr_text().find("Versionsliste offline, nutze Cache: HTTP-Status 404"), std::string::npos) << d.stderr_text();

  // A 200 answer that is no manifest fails and leaves the good copy alone.
  host.answer(200, "<html><body>Wartungsarbeiten</body></html>");
  // The cache is good at this point, yet the command fails: only a failed request falls back to
  // it, not an unreadable answer.
  auto bad = d.call("versions_minecraft", {{"includeSnapshots", true}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "Ungültiges JSON: expected value at line 1 column 1");
  EXPECT_EQ(test::read_file(manifest_cache_path(home.data_dir())), manifest_with_1_8());
  host.answer(500, "");
  EXPECT_EQ(d.call("versions_minecraft", {{"includeSnapshots", false}}).value, cut.value);

  // The argument is required and must be a boolean.
  auto missing = d.call("versions_minecraft", nlohmann::json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `includeSnapshots` for command `versions_minecraft`: command versions_minecraft missing required key "
            "includeSnapshots");
  EXPECT_FALSE(d.call("versions_minecraft", {{"includeSnapshots", "yes"}}).ok);
  // Failed commands are ordinary replies and do not change the driver's exit code.
  EXPECT_EQ(d.finish(), 0);
}

TEST_F(VersionsCommand, WithoutCacheTheNetworkFailureIsReported) {
  host.answer(404, "gone");
  auto d = start(host.base());
  auto r = d.call("versions_minecraft", {{"includeSnapshots", true}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Netzwerkfehler: HTTP-Status 404 (" + host.base() + kPath + ")");

  std::string closed_base;
  {
    test::MockServer closed;
    closed.start();
    closed_base = closed.base();
  }
  auto d2 = start(closed_base);
  auto c = d2.call("versions_minecraft", {{"includeSnapshots", false}});
  ASSERT_FALSE(c.ok);
  // Only the prefix is compared, since the rest depends on how the connection failed. The first
  // driver shares this home, but its 404 stored nothing, so there is still no cache to fall back
  // on.
  EXPECT_TRUE(c.value.get<std::string>().starts_with("Netzwerkfehler: ")) << c.raw;
  EXPECT_EQ(d.finish(), 0);
  EXPECT_EQ(d2.finish(), 0);
}

TEST_F(VersionsCommand, EmptyManifestGivesAnEmptyList) {
  host.answer(200, R"({"versions":[]})");
  auto d = start(host.base());
  auto r = d.call("versions_minecraft", {{"includeSnapshots", true}});
  ASSERT_TRUE(r.ok);
  // Looks at the raw reply from "ok" to its end, so that an empty list must be written as `[]` and
  // not as null or left out.
  EXPECT_EQ(r.raw.substr(r.raw.find("\"ok\"")), "\"ok\":[]}");
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::meta
