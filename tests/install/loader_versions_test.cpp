// Loader version lists against loopback copies of the four metadata
// services, answering recorded real documents where they exist.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "install/loader_versions.hpp"
#include "support/instances_support.hpp"
#include "support/driver_process.hpp"
#include "support/mock_server.hpp"

namespace qt::install {
namespace {

namespace fs = std::filesystem;

// Shaped like Forge's maven-metadata.xml (no recorded copy exists).
const char* kForgeMetadata = R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata>
  <groupId>net.minecraftforge</groupId>
  <artifactId>forge</artifactId>
  <versioning>
    <latest>1.20.2-48.1.0</latest>
    <release>1.20.2-48.1.0</release>
    <versions>
      <version>1.20-46.0.1</version>
      <version>1.20-46.0.14</version>
      <version>1.20.1-47.0.1</version>
      <version>1.20.1-47.4.10</version>
      <version>
        1.20.1-47.4.16
      </version>
      <version>1.20.2-48.1.0</version>
    </versions>
    <lastUpdated>20240101000000</lastUpdated>
  </versioning>
</metadata>
)";

// Shaped like the Quilt metadata service's reply: its entries carry no stable flag.
const char* kQuiltLoaders = R"([
  {"loader":{"separator":".","build":4,"maven":"org.quiltmc:quilt-loader:0.26.4-beta.1","version":"0.26.4-beta.1"},
   "hashed":{"maven":"org.quiltmc:hashed:1.21.1","version":"1.21.1"},
   "intermediary":{"maven":"net.fabricmc:intermediary:1.21.1","version":"1.21.1"},"launcherMeta":{"version":1}},
  {"loader":{"separator":".","build":3,"maven":"org.quiltmc:quilt-loader:0.26.3","version":"0.26.3"},
   "hashed":{"maven":"org.quiltmc:hashed:1.21.1","version":"1.21.1"},
   "intermediary":{"maven":"net.fabricmc:intermediary:1.21.1","version":"1.21.1"},"launcherMeta":{"version":1}},
  {"loader":{"separator":".","build":2,"maven":"org.quiltmc:quilt-loader:0.26.0-Pre.2","version":"0.26.0-Pre.2"}},
  {"loader":{"separator":"+","build":1,"maven":"org.quiltmc:quilt-loader:0.25.0+RC3","version":"0.25.0+RC3"}}
])";

// Fixture with one loopback server that plays the Fabric, Quilt, Forge and NeoForge services under
// separate path prefixes, so a single request counter covers them. The handlers run on the
// server's threads while the test thread waits in loader_versions; tests change promotions between
// calls, not during one.
class LoaderServices : public test::InstanceStateTest {
 protected:
  void SetUp() override {
    // gtest calls the most derived SetUp, so the base fixture's preparation has to be invoked here
    // by hand, before anything below touches state.
    test::InstanceStateTest::SetUp();
    auto& h = server.http();
    // The captured segment doubles as a scenario key. "markers" mixes entries with and without a
    // stable flag, "broken" is an object where a list belongs, "dup" repeats a key inside one
    // object, and the remaining names choose an HTTP status. Anything unlisted is a 404.
    h.Get(R"(/fabric/v2/versions/loader/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      auto mc = req.matches[1].str();
      if (mc == "1.19.2") res.set_content(test::read_file(test::fixtures_dir() / "fabric/v2_versions_loader_1.19.2.json"), "application/json");
      else if (mc == "markers") res.set_content(R"([{"loader":{"version":"0.16.0"}},{"loader":{"version":"0.16.0-beta.1"}},
          {"loader":{"version":"0.16.0-Pre.2"}},{"loader":{"version":"0.16.0+RC3"}},{"loader":{"version":"0.15.0","stable":false}},
          {"loader":{"version":"0.14.0-beta","stable":true}}])", "application/json");
      else if (mc == "broken") res.set_content(R"({"loader":1})", "application/json");
      else if (mc == "dup") res.set_content(R"([{"loader":{"version":"1","version":"2"}}])", "application/json");
      else if (mc == "fail") res.status = 500;
      else if (mc == "bad") res.status = 400;
      else res.status = 404;
    });
    // One game version is known here; the 404 for the others lets a test see that an unknown
    // version reads as an empty list.
    h.Get(R"(/quilt/v3/versions/loader/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      if (req.matches[1].str() == "1.21.1") res.set_content(kQuiltLoaders, "application/json");
      else res.status = 404;
    });
    // This document covers several game versions at once, so picking the builds of one version is
    // left to the code under test.
    h.Get("/forge-maven/net/minecraftforge/forge/maven-metadata.xml", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(kForgeMetadata, "application/xml");
    });
    // promotions selects the reply. A value without its own branch, such as "down", ends in the
    // 503.
    h.Get("/forge-files/net/minecraftforge/forge/promotions_slim.json", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      if (promotions == "real") res.set_content(test::read_file(test::fixtures_dir() / "forge/promotions_slim.json"), "application/json");
      else if (promotions == "404-json") {
        res.status = 404;
        res.set_content(R"({"promos":{"1.20.1-recommended":"47.0.1"}})", "application/json");
      } else if (promotions == "html") res.set_content("<html>down</html>", "text/html");
      else res.status = 503;
    });
    // The path tells the two NeoForge artifacts apart: "forge" answers with the older recorded
    // list, whose ids start with the game version, and "neoforge" with the newer one, whose ids do
    // not.
    h.Get(R"(/neoforge/releases/net/neoforged/(forge|neoforge)/maven-metadata.xml)",
          [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            auto file = req.matches[1].str() == "forge" ? "neoforged_forge_maven-metadata.xml" : "neoforge_maven-metadata.xml";
            res.set_content(test::read_file(test::fixtures_dir() / "neoforge" / file), "application/xml");
          });
    // The routes are registered before the server starts, so a request cannot arrive while the
    // table is still being filled.
    server.start();
    state->endpoints.fabric_meta = server.base() + "/fabric/v2";
    state->endpoints.quilt_meta = server.base() + "/quilt/v3";
    state->endpoints.forge_maven = server.base() + "/forge-maven";
    state->endpoints.forge_files = server.base() + "/forge-files";
    state->endpoints.neoforge_maven = server.base() + "/neoforge/releases";
  }
  // Runs one query and reports an error as a test failure, then returns an empty list so that the
  // caller's comparisons continue without dereferencing an error. gtest evaluates the streamed
  // message on failure, hence r.error() is not reached on success.
  std::vector<install::LoaderVersion> list(state::Loader loader, const std::string& mc) {
    auto r = install::loader_versions(*state, loader, mc);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<install::LoaderVersion>{};
  }
  std::vector<std::string> ids(const std::vector<install::LoaderVersion>& v) {
    std::vector<std::string> out;
    for (auto& e : v) out.push_back(e.id);
    return out;
  }

  test::MockServer server;
  // Atomic because handlers increment it on server threads while the test thread reads it.
  std::atomic<int> requests{0};
  // Scenario for the promotions route: "real", "404-json", "html", or another value for a 503.
  std::string promotions = "real";
};

TEST_F(LoaderServices, VanillaAsksNobody) {
  // An empty list alone could also come from an unknown version; the zero counter below shows that
  // no service was contacted.
  EXPECT_TRUE(list(state::Loader::Vanilla, "1.21.1").empty());
  EXPECT_EQ(requests, 0);
}

TEST_F(LoaderServices, FabricAndQuilt) {
  // The recorded reply carries stable flags, and these are taken over together with the service's
  // order.
  EXPECT_EQ(list(state::Loader::Fabric, "1.19.2"), (std::vector<install::LoaderVersion>{{"0.14.12", true}, {"0.14.11", false}}));
  // Without a flag the version text decides: "0.16.0" is stable, while beta, Pre and RC markers
  // make it unstable in either letter case. A given flag wins over the text, so plain "0.15.0"
  // stays unstable and "0.14.0-beta" stays stable.
  EXPECT_EQ(list(state::Loader::Fabric, "markers"),
            (std::vector<install::LoaderVersion>{{"0.16.0", true}, {"0.16.0-beta.1", false}, {"0.16.0-Pre.2", false},
                                        {"0.16.0+RC3", false}, {"0.15.0", false}, {"0.14.0-beta", true}}));
  // Quilt entries have no flag, so the same text rule applies to each. "0.25.0+RC3" shows that the
  // marker also counts after a plus sign.
  EXPECT_EQ(list(state::Loader::Quilt, "1.21.1"), (std::vector<install::LoaderVersion>{{"0.26.4-beta.1", false}, {"0.26.3", true},
                                                                       {"0.26.0-Pre.2", false}, {"0.25.0+RC3", false}}));
  // Both 404 and 400 mean that the service does not know this game version, which is a successful
  // empty answer and not an error.
  EXPECT_TRUE(list(state::Loader::Fabric, "unknown").empty());
  EXPECT_TRUE(list(state::Loader::Fabric, "bad").empty());
  EXPECT_TRUE(list(state::Loader::Quilt, "1.0").empty());
  // A server error, a body of the wrong shape and a repeated key are three different causes, yet
  // callers see one error kind with one message prefix. The repeated key matters because a lenient
  // parser would quietly keep one of the two values.
  for (const char* mc : {"fail", "broken", "dup"}) {
    auto r = install::loader_versions(*state, state::Loader::Fabric, mc);
    ASSERT_FALSE(r) << mc;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << mc;
    EXPECT_TRUE(r.error().display().starts_with("Netzwerkfehler: ")) << r.error().display();
  }
}

TEST_F(LoaderServices, ForgeNewestFirstWithRecommendedBuild) {
  // The metadata lists old builds first, so the result is reversed. The id 1.20.1-47.4.16 is
  // surrounded by line breaks in the document and must come out trimmed. The recorded promotions
  // name 47.4.10 as recommended, which makes the middle entry the stable one rather than the
  // newest.
  EXPECT_EQ(list(state::Loader::Forge, "1.20.1"), (std::vector<install::LoaderVersion>{{"1.20.1-47.4.16", false},
                                                                      {"1.20.1-47.4.10", true},
                                                                      {"1.20.1-47.0.1", false}}));
  // "1.20" must match up to the dash: 1.20-46.0.14 belongs to it, 1.20.1-47.0.1 does not, although
  // both begin with the same four characters.
  EXPECT_EQ(ids(list(state::Loader::Forge, "1.20")), (std::vector<std::string>{"1.20-46.0.14", "1.20-46.0.1"}));
  EXPECT_TRUE(list(state::Loader::Forge, "1.19").empty());
  // Losing the promotions costs the stable marks but not the list; list() itself fails the test if
  // the call returns an error.
  for (const char* p : {"down", "html"}) {
    promotions = p;
    for (auto& v : list(state::Loader::Forge, "1.20.1")) EXPECT_FALSE(v.stable) << p << " " << v.id;
  }
  // A promotions body that parses counts whatever its status.
  promotions = "404-json";
  // That body recommends 47.0.1, the oldest of the three builds, so the mark has to appear on the
  // last entry.
  EXPECT_TRUE(list(state::Loader::Forge, "1.20.1").back().stable);
}

TEST_F(LoaderServices, NeoForge) {
  // 1.20.1 is served from the older artifact, where the game version is part of the id.
  auto legacy = list(state::Loader::NeoForge, "1.20.1");
  ASSERT_EQ(legacy.size(), 40u);  // one build of the file lacks the game version prefix
  EXPECT_EQ(legacy.front(), (install::LoaderVersion{"1.20.1-47.1.84", true}));
  EXPECT_EQ(legacy.back().id, "1.20.1-47.1.7");

  // 1.21.1 becomes the prefix "21.1.". Its closing dot is what keeps 21.10.x builds out of the
  // result.
  auto modern = list(state::Loader::NeoForge, "1.21.1");
  ASSERT_EQ(modern.size(), 223u);  // every 21.1.x build of the recorded file, none of 21.10.x
  EXPECT_EQ(modern.front(), (install::LoaderVersion{"21.1.225", true}));
  for (auto& v : modern) EXPECT_TRUE(v.id.starts_with("21.1.")) << v.id;

  // A game version that does not begin with "1." keeps its own numbers, giving the prefix "26.1.".
  // Its recorded builds are alphas and betas, so none may be marked stable, not even the newest.
  auto snapshot = list(state::Loader::NeoForge, "26.1");
  ASSERT_EQ(snapshot.size(), 55u);
  EXPECT_EQ(snapshot.front(), (install::LoaderVersion{"26.1.2.7-beta", false}));
  EXPECT_EQ(snapshot.back(), (install::LoaderVersion{"26.1.0.0-alpha.1+snapshot-1", false}));
  EXPECT_TRUE(std::none_of(snapshot.begin(), snapshot.end(), [](auto& v) { return v.stable; }));
}

// The game version goes into the Fabric and Quilt URLs as one path segment:
// whatever it holds, the request stays under the service's base and asks for
// exactly that text; "." and ".." (which URL normalisation would resolve
// even when encoded) are refused before any request.
TEST(LoaderVersionUrls, GameVersionIsOneSegmentUnderTheBase) {
  test::MockServer server;
  // Guards seen, which the handler fills on a server thread and the test reads on its own.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> seen;  // raw target, decoded path
  // The catch-all route records a request even if it has left the service's base, so an escape
  // shows up as a wrong path instead of vanishing in a 404. The empty array is a valid reply and
  // lets the call succeed.
  server.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.emplace_back(req.target, req.path);
    res.set_content("[]", "application/json");
  });
  server.start();
  state::Endpoints endpoints;
  endpoints.fabric_meta = server.base() + "/fabric-meta/v2";
  endpoints.quilt_meta = server.base() + "/quilt-meta/v3";
  auto http = net::HttpClient::create();
  ASSERT_TRUE(http);

  // segment is the exact encoded text expected on the wire. A percent sign is itself escaped, so
  // "%2e%2e" travels as "%252e%252e" and cannot decode to ".."; non-ASCII text is escaped byte by
  // byte, which turns the two bytes C3 A4 into "%C3%A4".
  const struct {
    const char* id;
    const char* segment;
  } cases[] = {
      {"../../../x", "..%2F..%2F..%2Fx"},
      {"1.20.1?x=y", "1.20.1%3Fx%3Dy"},
      {"a/b", "a%2Fb"},
      {"%2e%2e", "%252e%252e"},
      {"1.20 1", "1.20%201"},
      {"1.20.1#top", "1.20.1%23top"},
      {"..\\..\\x", "..%5C..%5Cx"},
      {"...", "..."},
      {"\xC3\xA4", "%C3%A4"},
      // Real ids ask for the same path as ever.
      {"1.20.1", "1.20.1"},
      {"1.21.11", "1.21.11"},
      {"26.3-snapshot-9", "26.3-snapshot-9"},
      {"1.14 Pre-Release 1", "1.14%20Pre-Release%201"},
      {"b1.7.3", "b1.7.3"},
  };
  for (auto loader : {state::Loader::Fabric, state::Loader::Quilt}) {
    const std::string prefix = loader == state::Loader::Fabric ? "/fabric-meta/v2/versions/loader/" : "/quilt-meta/v3/versions/loader/";
    for (const auto& c : cases) {
      // Clearing before each call lets the size check below prove that exactly one request was
      // made for this id.
      seen.clear();
      auto r = fabric_loader_versions(**http, endpoints, loader, c.id);
      ASSERT_TRUE(r) << c.id << ": " << r.error().display();
      std::lock_guard lock(mu);
      ASSERT_EQ(seen.size(), 1u) << c.id;
      // The raw target proves the encoding, and the decoded path proves that the service gets back
      // the original text. Either check alone would miss double or absent escaping.
      EXPECT_EQ(seen[0].first, prefix + c.segment) << c.id;
      EXPECT_EQ(seen[0].second, prefix + c.id) << c.id;
    }
  }

  // The empty id is refused as well, since it would leave the URL without a version segment. The
  // Install kind separates this local refusal from the Http errors of a failed request.
  for (const char* id : {"..", ".", ""}) {
    seen.clear();
    auto r = fabric_loader_versions(**http, endpoints, state::Loader::Fabric, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install) << id;
    EXPECT_EQ(r.error().display(), std::string("Ungültige Versions-ID: ") + id);
    EXPECT_TRUE(seen.empty()) << id;
  }
}

TEST(LoaderVersionText, PrefixesAndMetadata) {
  const std::pair<const char*, const char*> prefixes[] = {
      {"1.21.1", "21.1."}, {"1.21", "21.0."}, {"1.20.4", "20.4."}, {"1.21.10", "21.10."}, {"26.1", "26.1."}, {"1.21.1.5", "21.1."}};
  for (auto [mc, prefix] : prefixes) EXPECT_EQ(install::neoforge_version_prefix(mc), prefix) << mc;
  EXPECT_TRUE(install::maven_metadata_versions("<metadata><versions></versions></metadata>").empty());
  // The reader looks for version tags and does not demand well-formed XML: text before the first
  // tag is skipped, and the unclosed " b " ends at the next tag and is trimmed.
  EXPECT_EQ(install::maven_metadata_versions("x<version>a</version><version> b <version>c</version>"),
            (std::vector<std::string>{"a", "b", "c"}));
  // Duplicates are kept, so a caller that needs unique ids has to remove them itself.
  EXPECT_EQ(install::maven_metadata_versions("<version>1</version><version>1</version>"), (std::vector<std::string>{"1", "1"}));
  std::vector<install::LoaderVersion> shown{{"21.1.0-beta", false}, {"21.1.1-Beta", true}};
  EXPECT_EQ(core::json::dump(shown[0].serialize()), R"({"id":"21.1.0-beta","stable":false})");
}

TEST_F(LoaderServices, ThroughTheDriver) {
  auto endpoints = home.root() / "endpoints.json";
  // The driver is a separate process and does not see this fixture's state, so the mock addresses
  // reach it through a file.
  test::write_file(endpoints, nlohmann::json{{"fabricMeta", server.base() + "/fabric/v2"},
                                             {"forgeMaven", server.base() + "/forge-maven"},
                                             {"forgeFiles", server.base() + "/forge-files"}}.dump());
  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});
  auto fabric = d.call("versions_loader", {{"loader", "fabric"}, {"mcVersion", "1.19.2"}});
  // Comparing the raw line also fixes the key order and the call number, which starts at 1.
  EXPECT_EQ(fabric.raw, R"({"id":1,"ok":[{"id":"0.14.12","stable":true},{"id":"0.14.11","stable":false}]})");
  // Besides a plain string, the loader may arrive as an object with the loader's name as key and
  // null as value.
  auto forge = d.call("versions_loader", {{"loader", {{"forge", nullptr}}}, {"mcVersion", "1.20.1"}});
  ASSERT_TRUE(forge.ok);
  EXPECT_EQ(forge.value[1], (nlohmann::json{{"id", "1.20.1-47.4.10"}, {"stable", true}}));
  EXPECT_EQ(d.call("versions_loader", {{"loader", "vanilla"}, {"mcVersion", "1.21"}}).raw, R"({"id":3,"ok":[]})");
  // Loader names are matched exactly: the spelling "NeoForge" is rejected while the arguments are
  // read, before a version lookup starts. The call without mcVersion further down is refused too.
  auto bad = d.call("versions_loader", {{"loader", "NeoForge"}, {"mcVersion", "1.21"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `loader` for command `versions_loader`: ")) << bad.raw;
  EXPECT_FALSE(d.call("versions_loader", {{"loader", "fabric"}}).ok);
  auto failed = d.call("versions_loader", {{"loader", "fabric"}, {"mcVersion", "fail"}});
  EXPECT_TRUE(failed.value.get<std::string>().starts_with("Netzwerkfehler: ")) << failed.raw;
  // Failed calls are answered and leave the driver running, so it still ends with exit code 0.
  // Version queries emit no events.
  EXPECT_EQ(d.finish(), 0);
  EXPECT_TRUE(d.events().empty());
}

}  // namespace
}  // namespace qt::install
