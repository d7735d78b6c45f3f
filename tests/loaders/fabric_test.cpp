// Fabric and Quilt launch profiles against a loopback stand-in of the two
// metadata services, answering the recorded real profiles.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "loaders/fabric.hpp"
#include "meta/version.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"

namespace qt::loaders {
namespace {

namespace fs = std::filesystem;
using test::Progress;

// Runs install_fabric_profile against a local HTTP server and checks which URLs it asks for, what
// it stores and what it returns. A test registers answers with reply(), installs, then compares
// the recorded request targets, the files under meta/versions and the error's kind and text. Both
// services live on the same server under different path prefixes, so a target alone shows which
// one was asked. The server's handler and the test work on the same answers and targets, which is
// why both sides take the mutex.
const std::string kFabricProfile = test::read_file(test::fixtures_dir() / "fabric/profile_fabric-loader-0.14.6-1.19.json");
const std::string kQuiltProfile = test::read_file(test::fixtures_dir() / "quilt/profile_quilt-loader-0.17.0-beta.2-1.18.2.json");

struct FabricFixture : ::testing::Test {
  test::TempHome home;
  test::MockServer server;  // outlives the state's connections
  // Default initializers run in declaration order, so the temporary home has to stay above the
  // state that is made from it.
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "inst"};

  std::mutex m;
  std::map<std::string, std::pair<int, std::string>> replies;  // raw request target -> status, body
  std::vector<std::string> targets;

  void SetUp() override {
    server.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      // Recorded before the lookup, so a request without a registered answer shows up in asked()
      // too.
      targets.push_back(req.target);
      // The match is exact and on the undecoded target: keys must be written with their
      // percent-encoding. A wrongly built URL finds nothing and comes back as a 404.
      auto it = replies.find(req.target);
      if (it == replies.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    server.start();
    // The server's address is read after start(), when it is listening.
    state->endpoints.fabric_meta = server.base() + "/fabric/v2";
    state->endpoints.quilt_meta = server.base() + "/quilt/v3";
  }

  // A second call for the same target replaces the first answer, which is how a test changes the
  // service's behaviour between two installations.
  void reply(const std::string& target, int status, std::string body = "") {
    std::lock_guard lock(m);
    replies[target] = {status, std::move(body)};
  }
  // Returns a copy taken under the lock. The list grows through the whole test and is not reset,
  // so comparisons cover each request since SetUp.
  std::vector<std::string> asked() {
    std::lock_guard lock(m);
    return targets;
  }
  fs::path version_file(const std::string& id) { return state->data_dir / "meta/versions" / id / (id + ".json"); }
  // An unreadable document is recorded as a failure and replaced by an empty one, so the caller
  // can go on comparing fields without touching an error result.
  meta::VersionJson stored(const std::string& id) {
    auto v = meta::load_version_json(state->data_dir, id);
    EXPECT_TRUE(v) << v.error().display();
    return v ? *v : meta::VersionJson{};
  }
  std::vector<std::string> version_folders() { return test::tree_of(state->data_dir / "meta/versions"); }
};

TEST_F(FabricFixture, EachLoaderAsksItsOwnServiceAndStoresTheProfile) {
  reply("/fabric/v2/versions/loader/1.19/0.14.6/profile/json", 200, kFabricProfile);
  reply("/quilt/v3/versions/loader/1.18.2/0.17.0-beta.2/profile/json", 200, kQuiltProfile);
  struct Case {
    state::Loader loader;
    std::string mc, loader_version, body, id;
  } cases[] = {
      {state::Loader::Fabric, "1.19", "0.14.6", kFabricProfile, "fabric-loader-0.14.6-1.19"},
      {state::Loader::Quilt, "1.18.2", "0.17.0-beta.2", kQuiltProfile, "quilt-loader-0.17.0-beta.2-1.18.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The sink is emptied for each case, so the progress check below sees the steps of one
    // installation and can demand exactly one.
    sink.clear();
    auto id = install_fabric_profile(*state, reporter, c.loader, c.mc, c.loader_version);
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(*id, c.id);
    EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Loader-Profil wird geladen", 0, 0}}));
    // Stored as the version document reads it, pretty-printed under its own id.
    auto expected = meta::VersionJson::deserialize_str(c.body);
    ASSERT_TRUE(expected);
    // Both sides went through the same parser and writer, so the layout of the service's reply
    // does not matter. Equal texts also mean that nothing was added: the recorded profiles name
    // their parent themselves.
    EXPECT_EQ(test::read_file(version_file(c.id)), expected->to_text());
    EXPECT_EQ(stored(c.id).inheritsFrom, c.mc);
    EXPECT_EQ(stored(c.id).libraries.size(), expected->libraries.size());
  }
  // One request per installation, in the order of the cases; a loader that also asked the other
  // service would lengthen this list.
  EXPECT_EQ(asked(), (std::vector<std::string>{"/fabric/v2/versions/loader/1.19/0.14.6/profile/json",
                                               "/quilt/v3/versions/loader/1.18.2/0.17.0-beta.2/profile/json"}));
}

TEST_F(FabricFixture, InheritsFromIsSetOnlyWhenAbsentAndEveryRunFetchesAgain) {
  const std::string target = "/fabric/v2/versions/loader/1.20.1/0.15.0/profile/json";
  // This reply names no parent, so the requested game version, 1.20.1, has to be filled in.
  reply(target, 200, R"({"id":"fabric-loader-0.15.0-1.20.1","mainClass":"first"})");
  auto first = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.20.1", "0.15.0");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(stored(*first).inheritsFrom, "1.20.1");
  EXPECT_EQ(stored(*first).mainClass, "first");

  // A second run asks again and leaves the second reply; a parent the profile names is kept.
  reply(target, 200, R"({"id":"fabric-loader-0.15.0-1.20.1","inheritsFrom":"1.20.4","mainClass":"second"})");
  auto second = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.20.1", "0.15.0");
  ASSERT_TRUE(second) << second.error().display();
  // The reply's parent differs from the requested 1.20.1 on purpose: overwriting it would show
  // here.
  EXPECT_EQ(stored(*second).inheritsFrom, "1.20.4");
  EXPECT_EQ(stored(*second).mainClass, "second");
  EXPECT_EQ(asked().size(), 2u);
  // Both runs wrote to the same id, so there is still one folder with one file, now holding the
  // second reply.
  EXPECT_EQ(version_folders(), (std::vector<std::string>{"fabric-loader-0.15.0-1.20.1/", "fabric-loader-0.15.0-1.20.1/fabric-loader-0.15.0-1.20.1.json"}));
}

TEST_F(FabricFixture, RefusalsAndUnreadableRepliesWriteNothing) {
  reply("/fabric/v2/versions/loader/1.21.1/0.1.0/profile/json", 404);
  // A 5xx answer can be bridged by a stored profile, but this store is empty, so it ends in the
  // same kind of error as the 404.
  reply("/fabric/v2/versions/loader/1.21.1/0.2.0/profile/json", 500);
  reply("/quilt/v3/versions/loader/1.21.1/0.1.0/profile/json", 404);
  // Two ways to be unreadable: "{}" is valid JSON without the required id, while the next reply
  // does not parse at all.
  reply("/fabric/v2/versions/loader/1.21.1/empty/profile/json", 200, "{}");
  reply("/fabric/v2/versions/loader/1.21.1/text/profile/json", 200, "not json");
  struct Case {
    state::Loader loader;
    const char* loader_version;
    core::ErrorKind kind;
    const char* text;  // display text, or its start for Http
  } cases[] = {
      {state::Loader::Fabric, "0.1.0", core::ErrorKind::Install, "Fabric 0.1.0 für Minecraft 1.21.1 nicht gefunden (HTTP 404)."},
      {state::Loader::Fabric, "0.2.0", core::ErrorKind::Install, "Fabric 0.2.0 für Minecraft 1.21.1 nicht gefunden (HTTP 500)."},
      {state::Loader::Quilt, "0.1.0", core::ErrorKind::Install, "Quilt 0.1.0 für Minecraft 1.21.1 nicht gefunden (HTTP 404)."},
      {state::Loader::Fabric, "empty", core::ErrorKind::Http, "Netzwerkfehler: error decoding response body: missing field `id`"},
      {state::Loader::Fabric, "text", core::ErrorKind::Http, "Netzwerkfehler: error decoding response body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader_version);
    auto r = install_fabric_profile(*state, reporter, c.loader, "1.21.1", c.loader_version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    // The texts of refusals are fixed and compared whole. Decoding errors can end in the parser's
    // own message, so just their start is compared.
    if (c.kind == core::ErrorKind::Install)
      EXPECT_EQ(r.error().display(), c.text);
    else
      EXPECT_TRUE(r.error().display().starts_with(c.text)) << r.error().display();
  }
  // Looked at once after all cases: had one of them created even an empty folder, it would be
  // listed here.
  EXPECT_TRUE(version_folders().empty());
}

// Versions go into the URL as one encoded segment each; on disk the id keeps its characters.
TEST_F(FabricFixture, VersionsAreOneEncodedSegmentEach) {
  // The space becomes %20 and the plus sign %2B. An unencoded request would not match this key,
  // get a 404 and fail the installation.
  reply("/fabric/v2/versions/loader/1.14%20Pre-Release%201/0.15.0%2Bbuild.1/profile/json", 200,
        R"({"id":"fabric-loader-0.15.0+build.1-1.14 Pre-Release 1"})");
  auto id = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.14 Pre-Release 1", "0.15.0+build.1");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_TRUE(fs::is_regular_file(version_file("fabric-loader-0.15.0+build.1-1.14 Pre-Release 1")));
  EXPECT_EQ(stored(*id).inheritsFrom, "1.14 Pre-Release 1");

  // A "/" stays inside its segment; ".." and "" can't be one and are refused unasked.
  auto slash = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.21.1", "../../x");
  // No answer is registered for this target, so the 404 makes it fail; the recorded target shows
  // that "../../x" was sent as the single segment "..%2F..%2Fx".
  ASSERT_FALSE(slash);
  EXPECT_EQ(asked().back(), "/fabric/v2/versions/loader/1.21.1/..%2F..%2Fx/profile/json");
  // Taken after the request above, so an unchanged count at the end proves that none of the
  // refused versions reached the server.
  const size_t before = asked().size();
  // Dots are not changed by percent-encoding, so "." and ".." would act as steps in the path. Each
  // value is tried in both places, as loader version and as game version.
  for (const char* bad : {"..", ".", ""}) {
    auto r = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.21.1", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fmt::format("Ungültige Versions-ID: {}", bad));
    auto m = install_fabric_profile(*state, reporter, state::Loader::Quilt, bad, "0.1.0");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(), fmt::format("Ungültige Versions-ID: {}", bad));
  }
  EXPECT_EQ(asked().size(), before);
}

// A profile's ids name folders: one that is no plain version id is refused before anything is written.
TEST_F(FabricFixture, ProfileIdsThatLeaveTheVersionStoreAreRefused) {
  // The first four bodies have a bad id, the last two a good id with a bad parent: both values
  // name folders, so both are checked. "C:x" holds no slash but would mean a drive on Windows.
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"id":"../../.."})", "Ungültige Versions-ID: ../../.."},
      {R"({"id":"a/b"})", "Ungültige Versions-ID: a/b"},
      {R"({"id":"C:x"})", "Ungültige Versions-ID: C:x"},
      {R"({"id":""})", "Ungültige Versions-ID: "},
      {R"({"id":"fabric-ok","inheritsFrom":"../1.21.1"})", "Ungültige Versions-ID: ../1.21.1"},
      {R"({"id":"fabric-ok","inheritsFrom":".."})", "Ungültige Versions-ID: .."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    reply("/fabric/v2/versions/loader/1.21.1/0.1.0/profile/json", 200, c.body);
    auto r = install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.21.1", "0.1.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
    EXPECT_EQ(r.error().display(), c.text);
  }
  // Also covers "fabric-ok": its own id is fine, but the bad parent has to be noticed before its
  // folder is made.
  EXPECT_TRUE(version_folders().empty());
}

// When the service does not answer, the profile an earlier installation stored stands in.
TEST_F(FabricFixture, StoredProfileStandsInWhenTheServiceDoesNotAnswer) {
  // Created before the first installation, so that the message about falling back to the stored
  // profile, checked further down, is captured.
  test::LogCapture log(home.root());
  const std::string target = "/quilt/v3/versions/loader/1.18.2/0.17.0-beta.2/profile/json";
  const std::string id = "quilt-loader-0.17.0-beta.2-1.18.2";

  // Nothing stored yet: the service's failure is the result.
  reply(target, 503);
  auto none = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "Quilt 0.17.0-beta.2 für Minecraft 1.18.2 nicht gefunden (HTTP 503).");

  reply(target, 200, kQuiltProfile);
  ASSERT_TRUE(install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2"));
  // The text to compare with after each outage: standing in must not rewrite the file.
  const std::string stored_text = test::read_file(version_file(id));

  // 599 is the last of the server error codes, so the fallback has to cover that range and not
  // just the usual ones.
  for (int status : {500, 503, 599}) {
    SCOPED_TRACE(status);
    reply(target, status);
    auto r = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, id);
    EXPECT_EQ(test::read_file(version_file(id)), stored_text);
  }
  EXPECT_FALSE(log.lines_with({"Quilt", id, "503"}).empty()) << log.text();

  // An answer that refuses the pair still fails, stored profile or not.
  for (int status : {404, 400}) {
    reply(target, status);
    auto r = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fmt::format("Quilt 0.17.0-beta.2 für Minecraft 1.18.2 nicht gefunden (HTTP {}).", status));
  }
  // The stored profile belongs to its loader: Fabric's service failing does not pick Quilt's.
  reply("/fabric/v2/versions/loader/1.18.2/0.17.0-beta.2/profile/json", 502);
  // Game and loader version are the same as those of the stored Quilt profile; the loader is the
  // one difference, and it has to be enough.
  EXPECT_FALSE(install_fabric_profile(*state, reporter, state::Loader::Fabric, "1.18.2", "0.17.0-beta.2"));

  // No answer at all.
  server.stop();
  auto offline = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2");
  ASSERT_TRUE(offline) << offline.error().display();
  EXPECT_EQ(*offline, id);
  // Version 0.18.0 was never stored, so the connection failure itself is the result. It is an Http
  // error because there was no status to build a refusal from.
  auto unknown = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.18.0");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), core::ErrorKind::Http);

  // A stored profile that can't be read does not stand in.
  test::write_file(version_file(id), "{broken");
  // The file is there under the right id but does not parse, so the outcome is the same as for a
  // version that was never stored.
  auto broken = install_fabric_profile(*state, reporter, state::Loader::Quilt, "1.18.2", "0.17.0-beta.2");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), core::ErrorKind::Http);
}

}  // namespace
}  // namespace qt::loaders
