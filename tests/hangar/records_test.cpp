/*
 * Hangar replies are checked here in three stages: JSON text read into `Project`, `Version` and
 * `Paged` records, a `Version` mapped to the catalogue's `ContentVersion`, and project lookups
 * over HTTP. The reading tests feed `fault_of` small edits of one recorded reply or of a minimal
 * version body and compare the reader's message. The mapping tests go through `mapped`, which
 * reads a body and passes it on to the mapper. The lookup tests start a local mock server per test
 * and point the application state at it, so the URL, the status handling and the body reader run
 * together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "hangar/records.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"

namespace qt::hangar {
namespace {

std::string fancyglow() { return test::read_file(test::fixtures_dir() / "hangar/project_fancyglow.json"); }

// Turns a read into one comparable text: the error message on failure, the marker "(read)" on
// success. A single table column can then hold accepted and rejected bodies alike.
template <class T>
std::string fault_of(const std::string& json) {
  auto r = core::json::read_text_as<T>(json);
  return r ? std::string("(read)") : r.error().msg;
}

TEST(HangarProject, RealReplyDecodes) {
  auto p = core::json::read_text_as<Project>(fancyglow());
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->name, "FancyGlow");
  EXPECT_EQ(p->namespace_.owner, "testowner");
  EXPECT_EQ(p->namespace_.slug, "fancyglow");
  EXPECT_EQ(p->stats.downloads, 92u);
  EXPECT_EQ(p->category, "gameplay");
  EXPECT_EQ(p->description, "The ultimate cosmetic plugin solution!");
  EXPECT_EQ(p->last_updated, "2024-06-30T19:29:53.843453Z");
  EXPECT_EQ(p->avatar_url, "https://hangarcdn.papermc.io/avatars/project/1950.webp?v=1");
}

// Each case changes one aspect of the recorded reply, which separates optional fields from
// required ones. Absent and null are different things: `description` may be missing but not null,
// while `lastUpdated` and `avatarUrl` may be null. With `name` and `category` both gone, the
// message names `name`.
TEST(HangarProject, MutationsOfTheRealReply) {
  const nlohmann::json real = nlohmann::json::parse(fancyglow());
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string fault;
  } cases[] = {
      {"no description", [](auto& j) { j.erase("description"); }, "(read)"},
      {"description null", [](auto& j) { j["description"] = nullptr; }, "invalid type: null, expected a string"},
      {"lastUpdated and avatarUrl null", [](auto& j) { j["lastUpdated"] = nullptr; j["avatarUrl"] = nullptr; }, "(read)"},
      {"no stats", [](auto& j) { j.erase("stats"); }, "missing field `stats`"},
      {"empty stats", [](auto& j) { j["stats"] = nlohmann::json::object(); }, "(read)"},
      {"downloads -1", [](auto& j) { j["stats"]["downloads"] = -1; }, "expected u64"},
      {"downloads 1.5", [](auto& j) { j["stats"]["downloads"] = 1.5; }, "expected u64"},
      {"no name, no category", [](auto& j) { j.erase("category"); j.erase("name"); }, "missing field `name`"},
      {"namespace without owner and slug", [](auto& j) { j["namespace"] = nlohmann::json::object(); }, "missing field `owner`"},
      {"extra keys", [](auto& j) { j["namespace"]["x"] = {1}; j["stats"]["more"] = nullptr; }, "(read)"},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one edit from leaking into the next.
    nlohmann::json j = real;
    c.edit(j);
    // The expected text is matched as a substring, so an empty `fault` would match any outcome;
    // accepted cases have to say "(read)".
    EXPECT_NE(fault_of<Project>(j.dump()).find(c.fault), std::string::npos) << c.what << ": " << fault_of<Project>(j.dump());
  }
  // The duplicate has to be written as raw text, because a `nlohmann::json` object holds one value
  // per key. It is reported even though the other required fields are missing as well.
  EXPECT_EQ(fault_of<Project>(R"({"name":"a","name":"b"})"), "duplicate field `name`");
  auto page = core::json::read_text_as<Paged<Project>>("{\"pagination\":{\"count\":1,\"limit\":25},\"result\":[" + fancyglow() + "]}");
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->pagination.count, 1u);
  // One bad element fails the whole page: the first project is complete, but the empty second one
  // lacks `name`.
  EXPECT_NE(fault_of<Paged<Project>>("{\"pagination\":{\"count\":2},\"result\":[" + fancyglow() + ",{}]}").find("missing field `name`"),
            std::string::npos);
}

// Ids match case-sensitively and an unknown id comes back unchanged. "Misc" shows this best: it
// stays "Misc", whereas "misc" becomes "Sonstiges". The "Chat" row could not tell the two paths
// apart, since label and id are equal there.
TEST(HangarCategories, LabelsByExactId) {
  struct Case {
    std::string id, label;
  } cases[] = {{"admin_tools", "Admin-Tools"}, {"chat", "Chat"},         {"dev_tools", "Entwickler-Tools"},
               {"economy", "Wirtschaft"},      {"gameplay", "Gameplay"}, {"games", "Spiele"},
               {"protection", "Schutz"},       {"role_playing", "Rollenspiel"}, {"world_management", "Weltverwaltung"},
               {"misc", "Sonstiges"},          {"Chat", "Chat"},         {"Misc", "Misc"},
               {"unknown_thing", "unknown_thing"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(hangar_category_label(c.id), c.label) << c.id;
  // The order of the table is pinned at both ends, not just its contents.
  EXPECT_EQ(kCategories.front().id, "admin_tools");
  EXPECT_EQ(kCategories.back().id, "misc");
}

// The fields a version can't be read without, left without braces so that a case can append
// further keys, starting with a comma, and close the object itself.
const std::string kVersionHead = R"("name":"1.0","createdAt":"2024-01-01T00:00:00Z","channel":{"name":"Release"})";

// Null is judged field by field: `stats` accepts it, `downloads`, `channel`, `required` and a
// platform's version list do not. A dependency's `projectId` may be a number or a string, and
// unknown keys are skipped at any depth.
TEST(HangarVersion, ReadingRules) {
  struct Case {
    std::string body, fault;
  } cases[] = {
      {"{" + kVersionHead + "}", "(read)"},
      {"{" + kVersionHead + R"(,"stats":null})", "(read)"},
      {"{" + kVersionHead + R"(,"stats":{}})", "(read)"},
      {"{" + kVersionHead + R"(,"downloads":null})", "invalid type: null, expected a map"},
      {"{" + kVersionHead + R"(,"platformDependencies":{"PAPER":null}})", "expected a sequence"},
      {"{" + kVersionHead + R"(,"downloads":{"PAPER":{}}})", "(read)"},
      {"{" + kVersionHead + R"(,"downloads":{"PAPER":{"fileInfo":{"name":"a.jar"}}}})", "missing field `sizeBytes`"},
      {"{" + kVersionHead + R"(,"downloads":{"PAPER":{"fileInfo":{"name":"a.jar","sizeBytes":1}}}})", "(read)"},
      {"{" + kVersionHead + R"(,"pluginDependencies":{"PAPER":[{"name":"x","required":null}]}})", "expected a boolean"},
      {"{" + kVersionHead + R"(,"pluginDependencies":{"PAPER":[{"name":"x","projectId":12345},{"name":"y","projectId":"abc"}]}})", "(read)"},
      {"{" + kVersionHead + R"(,"extra":{"deep":[1,{"a":null}]},"n":3})", "(read)"},
      {R"({"name":"1.0","createdAt":"x","channel":null})", "invalid type: null"},
      {R"({"name":"1.0","channel":{"name":"a"}})", "missing field `createdAt`"},
      {R"({"createdAt":"x"})", "missing field `name`"},
      {"{" + kVersionHead + R"(,"name":"2"})", "duplicate field `name`"},
  };
  for (const auto& c : cases)
    EXPECT_NE(fault_of<Version>(c.body).find(c.fault), std::string::npos) << c.body << ": " << fault_of<Version>(c.body);
  auto twice = core::json::read_text_as<Version>("{" + kVersionHead + R"(,"downloads":{"PAPER":{"downloadUrl":"https://a"},"PAPER":{"downloadUrl":"https://b"}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->downloads.at("PAPER").download_url, "https://b");
  EXPECT_EQ(fault_of<Paged<Version>>("{\"result\":[]}"), "missing field `pagination`");
  // Comparing the position with 0 requires the message to begin with this text.
  EXPECT_EQ(fault_of<Paged<Version>>("{\"pagination\":{},\"result\":[]}").find("missing field `count`"), 0u);
}

// Builds a version body, reads it and maps it. `extra` is either empty or starts with a comma,
// because it is spliced in right after the channel object. The slug is a separate argument, since
// it is not taken from the body; it becomes the project id and part of the fallback file name.
catalogue_model::ContentVersion mapped(const std::string& extra, std::string_view slug = "myplugin", const std::string& channel = "Release") {
  auto v = core::json::read_text_as<Version>(R"({"name":"1.0","createdAt":"2024-01-01T00:00:00Z","channel":{"name":")" + channel + "\"}" + extra + "}");
  EXPECT_TRUE(v) << extra << (v ? "" : v.error().display());
  return version_from_hangar_version(slug, std::move(*v));
}

// PAPER is chosen although VELOCITY comes first in the body, and file, game versions and loader
// all come from PAPER alone, so "3.3" does not appear. The numeric project id 42 turns into the
// text "42", and a dependency without `required` counts as optional. Comparing the dumped text
// also fixes the key order and which absent values are written as null.
TEST(HangarVersion, MapsThePreferredPlatform) {
  auto v = mapped(R"(,"description":"notes","stats":{"totalDownloads":12},
    "downloads":{"VELOCITY":{"downloadUrl":"https://v"},"PAPER":{"fileInfo":{"name":"p.jar","sizeBytes":5,"sha256Hash":"AB"},"downloadUrl":"https://p"}},
    "platformDependencies":{"PAPER":["1.20","1.21"],"VELOCITY":["3.3"]},
    "pluginDependencies":{"PAPER":[{"name":"Vault","projectId":42,"required":true},{"name":"X","projectId":"abc"},{"name":"Y"}]})");
  EXPECT_EQ(core::json::dump(v.serialize()),
            R"({"platform":"hangar","id":"1.0","projectId":"myplugin","name":"1.0","versionNumber":"1.0","versionType":"release",)"
            R"("date":"2024-01-01T00:00:00Z","downloads":12,"gameVersions":["1.20","1.21"],"loaders":["paper"],"changelog":"notes",)"
            R"("changelogFormat":"markdown","file":{"url":"https://p","fileName":"p.jar","size":5,"sha1":null,"sha256":"AB","externalUrl":null},)"
            R"("dependencies":[{"projectId":"42","versionId":null,"name":"Vault","kind":"required"},)"
            R"({"projectId":"abc","versionId":null,"name":"X","kind":"optional"},{"projectId":null,"versionId":null,"name":"Y","kind":"optional"}]})");
}

TEST(HangarVersion, FallbacksAndChannels) {
  auto w = mapped(R"(,"downloads":{"WATERFALL":{"externalUrl":"https://ext"}},"platformDependencies":{"PAPER":["1.20"]})");
  // The download decides the platform, here WATERFALL, and PAPER's "1.20" is not borrowed for it.
  EXPECT_TRUE(w.game_versions.empty());
  EXPECT_EQ(w.loaders, std::vector<std::string>{"waterfall"});
  ASSERT_TRUE(w.file);
  EXPECT_FALSE(w.file->url);
  EXPECT_EQ(w.file->external_url, "https://ext");
  // Without `fileInfo` the name is built from slug and version, "myplugin" and "1.0", and the size
  // falls back to 0.
  EXPECT_EQ(w.file->file_name, "myplugin-1.0.jar");
  EXPECT_EQ(w.file->size, 0u);
  EXPECT_FALSE(w.file->sha256);
  EXPECT_EQ(w.downloads, 0u);
  EXPECT_FALSE(w.changelog);
  EXPECT_EQ(w.changelog_format, catalogue_model::TextFormat::Markdown);

  auto other = mapped(R"(,"downloads":{"FOLIA":{}},"platformDependencies":{"FOLIA":["1.21"]})");
  EXPECT_EQ(other.loaders, std::vector<std::string>{"folia"});
  EXPECT_EQ(other.game_versions, std::vector<std::string>{"1.21"});

  auto none = mapped("");
  EXPECT_FALSE(none.file);
  // With no platform at all, the list still holds one entry, an empty string; it is not an empty
  // list.
  EXPECT_EQ(none.loaders, std::vector<std::string>{""});

  // Channel names are compared without regard to case, and any other name tried here, even an
  // empty one, counts as beta.
  struct Case {
    std::string channel, type;
  } channels[] = {{"Release", "release"}, {"RELEASE", "release"}, {"Alpha", "alpha"}, {"Beta", "beta"},
                  {"Snapshot", "beta"},   {"", "beta"},           {"ALPHA", "alpha"}};
  for (const auto& c : channels) EXPECT_EQ(mapped("", "s", c.channel).version_type, c.type) << c.channel;
}

// A Hangar stand-in that records the raw request target of every request.
struct HangarWorld {
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::MockServer server;
  std::mutex m;
  std::vector<std::string> targets;
  HangarWorld() {
    server.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a server thread while the test reads `targets` from its own, so both
        // sides take `m`.
        std::lock_guard lock(m);
        targets.push_back(req.target);
      }
      // The newline after the JSON is deliberate: trailing whitespace must be accepted, while the
      // "x" in the next reply must not.
      if (req.path == "/projects/fancyglow") return res.set_content(fancyglow() + "\n", "application/json");
      if (req.path == "/projects/trailing") return res.set_content(fancyglow() + "x", "application/json");
      if (req.path == "/projects/broken") return res.set_content(R"({"name":"x"})", "application/json");
      if (req.path == "/projects/denied") res.status = 403;
      else if (req.path == "/projects/down") res.status = 500;
      else res.status = 404;
    });
    server.start();
    state->endpoints.hangar = server.base();
  }
};

TEST(HangarProjectLookup, StatusesAndBodies) {
  HangarWorld w;
  auto p = fetch_hangar_project(*w.state, "fancyglow");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->namespace_.slug, "fancyglow");
  // A refused status and an unreadable body give different kinds: 404, 403 and 500 map to
  // NotFound, Config and Download, but a successful reply that can't be read is Http.
  struct Case {
    std::string slug;
    core::ErrorKind kind;
    std::string text;
  } cases[] = {
      {"nope", core::ErrorKind::NotFound, "Hangar-Projekt nicht gefunden."},
      {"down", core::ErrorKind::Download, "Hangar-Projekt: HTTP 500"},
      {"denied", core::ErrorKind::Config, "Hangar-Projekt: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {"trailing", core::ErrorKind::Http, "trailing characters"},
      {"broken", core::ErrorKind::Http, "missing field `namespace`"},
  };
  for (const auto& c : cases) {
    auto r = fetch_hangar_project(*w.state, c.slug);
    ASSERT_FALSE(r) << c.slug;
    EXPECT_EQ(r.error().kind(), c.kind) << c.slug;
    EXPECT_NE(r.error().payload().find(c.text), std::string::npos) << r.error().payload();
  }
}

// Characters that would split or end the path must arrive encoded. "%2e%2e" has its percent signs
// encoded again and arrives as "%252e%252e", so the server does not decode it to "..". The
// NotFound for these slugs is the mock's 404, which proves that they were sent.
TEST(HangarProjectLookup, SlugIsOneEncodedPathSegment) {
  HangarWorld w;
  for (std::string slug : {"../admin", "a/b", "x?y=1", "x#frag", "a b", "%2e%2e"}) {
    auto r = fetch_hangar_project(*w.state, slug);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::NotFound) << slug;
  }
  std::vector<std::string> want = {"/projects/..%2Fadmin", "/projects/a%2Fb", "/projects/x%3Fy%3D1", "/projects/x%23frag",
                                   "/projects/a%20b", "/projects/%252e%252e"};
  {
    // The lock ends with this block, before the next lookups; a request arriving while it was held
    // would block in the handler.
    std::lock_guard lock(w.m);
    EXPECT_EQ(w.targets, want);
  }
  // Encoding leaves dots as they are, as "..%2Fadmin" shows, so these slugs can't be made harmless
  // that way. They get the same not-found text without a request.
  for (std::string slug : {"", ".", ".."}) {
    auto r = fetch_hangar_project(*w.state, slug);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().payload(), "Hangar-Projekt nicht gefunden.");
  }
  std::lock_guard lock(w.m);
  EXPECT_EQ(w.targets.size(), want.size());  // those three sent nothing
}

}  // namespace
}  // namespace qt::hangar
