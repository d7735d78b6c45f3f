// Project pages of CurseForge and Hangar (and the dispatch to Modrinth)
// against loopback platforms answering the recorded JEI, Goblin Traders and
// FancyGlow projects and replies shaped like them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "catalogue/project.hpp"
#include "core/json.hpp"
#include "support/instances_support.hpp"
#include "support/platform_mock.hpp"

namespace qt::catalogue {
namespace {

using state::ContentType;
using state::Platform;

// Checks how fetch_project_details builds a project page from platform replies. Tests register
// replies on the mock, some recorded and some made by mod_reply() and description(), then call
// page() when they look at an error or ok() when they look at the finished details. For CurseForge
// and Hangar a page is put together from two requests, the project and its text: a failing project
// request fails the page, while a failing text request only leaves the body empty. Since the order
// of the two is not fixed, the tests sort the requests before comparing them.
std::string recorded(const char* file) { return test::read_file(test::fixtures_dir() / file); }

// CurseForge wraps the HTML of a description in a data field; dump() takes care of escaping quotes
// in it.
std::string description(const std::string& html) { return nlohmann::json{{"data", html}}.dump(); }

// A mod reply shaped like CurseForge's, with the given keys replaced, added or (null) removed.
std::string mod_reply(const nlohmann::json& changes = nlohmann::json::object()) {
  // The defaults hold no date and no screenshots, which is why the "no date" case below needs no
  // changes at all.
  nlohmann::json m = {{"id", 7},
                      {"name", "Seven"},
                      {"slug", "seven"},
                      {"summary", "Sum"},
                      {"authors", {{{"name", "first"}}, {{"name", "second"}}}},
                      {"logo", {{"thumbnailUrl", "https://media/logo.png"}}},
                      {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/seven"}}},
                      {"classId", 6},
                      {"downloadCount", 10}};
  // Only top-level keys are looked at, and their values are replaced whole: changing links drops
  // the default websiteUrl unless the change names it again.
  for (auto& [k, v] : changes.items()) {
    if (v.is_null()) m.erase(k);
    else m[k] = v;
  }
  return nlohmann::json{{"data", m}}.dump();
}

// Keeps the order of the links, so the tests can check that as well as the names.
std::vector<std::string> link_names(const catalogue_model::ProjectDetails& d) {
  std::vector<std::string> out;
  for (auto& l : d.links) out.push_back(l.name);
  return out;
}

class ProjectPages : public test::PlatformStateTest {
 protected:
  // Gives back the raw result for tests that expect an error; ok() is built on it for the others.
  core::Result<catalogue_model::ProjectDetails> page(Platform p, std::string_view id, ContentType t = ContentType::Mod) {
    return fetch_project_details(*state, p, id, t);
  }
  // Returns empty details after a failure, so that the test reports its mismatches instead of
  // reading a missing value.
  catalogue_model::ProjectDetails ok(Platform p, std::string_view id, ContentType t = ContentType::Mod) {
    auto r = page(p, id, t);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : catalogue_model::ProjectDetails{};
  }
};

TEST_F(ProjectPages, RecordedCurseForgeModBecomesItsPage) {
  mock.on("/cf/v1/mods/238222", recorded("curseforge/mod_238222_jei.json"));
  mock.on("/cf/v1/mods/238222/description", description("<p>JEI</p>"));
  auto d = ok(Platform::CurseForge, "238222", ContentType::Mod);
  EXPECT_EQ(d.platform, Platform::CurseForge);
  EXPECT_EQ(d.id, "238222");
  EXPECT_EQ(d.slug, "jei");
  EXPECT_EQ(d.title, "Just Enough Items (JEI)");
  EXPECT_EQ(d.description, "View Items and Recipes");
  EXPECT_EQ(d.body, "<p>JEI</p>");
  EXPECT_EQ(d.body_format, catalogue_model::TextFormat::Html);
  EXPECT_EQ(d.author, "mezz");
  EXPECT_EQ(d.icon_url, "https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg");
  EXPECT_EQ(d.downloads, 364546645u);
  EXPECT_EQ(d.updated, "2024-10-11T12:11:48.843Z");
  EXPECT_EQ(d.categories, (std::vector<std::string>{"API and Library", "Map and Information"}));
  std::vector<std::string> gallery;
  // A missing title becomes a visible word, so it would show up in the comparison rather than pass
  // for an empty title.
  for (auto& g : d.gallery) gallery.push_back(g.title.value_or("<none>"));
  EXPECT_EQ(gallery, (std::vector<std::string>{"Recipe Completion", "Potions", "Itemlist Edit Mode", "Big Screen Support"}));
  // The website address is not among the links either: it serves as the page's own address,
  // checked next.
  EXPECT_EQ(link_names(d), (std::vector<std::string>{"Fehler melden", "Quellcode"})) << "the empty wiki address is no link";
  EXPECT_EQ(d.url, "https://www.curseforge.com/minecraft/mc-mods/jei");
  EXPECT_EQ(d.project_type, ContentType::Mod);

  for (auto& s : mock.seen()) {
    // The header is read without a check for its absence, so a request sent without a key breaks
    // the test here.
    EXPECT_EQ(s.headers.find("x-api-key")->second, kApiKey) << s.path;
    EXPECT_EQ(s.headers.find("Accept")->second, "application/json") << s.path;
  }
  auto paths = mock.paths();
  // The two requests may arrive in either order.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/cf/v1/mods/238222", "/cf/v1/mods/238222/description"}));

  mock.on("/cf/v1/mods/667389", recorded("curseforge/mod_667389_goblintraders-fabric.json"));
  mock.on("/cf/v1/mods/667389/description", description(""));
  auto g = ok(Platform::CurseForge, "667389", ContentType::Shader);
  EXPECT_EQ(g.author, "MrCrayfish");
  EXPECT_EQ(g.categories, (std::vector<std::string>{"World Gen", "Mobs", "Adventure and RPG"}));
  EXPECT_EQ(g.project_type, ContentType::Shader) << "the caller's kind, unchanged";
  EXPECT_EQ(g.body, "");
}

TEST_F(ProjectPages, CurseForgeIdsAreRefusedBeforeAnythingIsSent) {
  // Covers signs without digits, blanks, letters and a path step. 18446744073709551616 is 2^64,
  // one more than a 64-bit unsigned number can hold, so it must be refused and not wrap around to
  // 0.
  for (const std::string id : {"abc", "-5", "12a", "", "+", "1 2", "18446744073709551616", "../7"}) {
    auto r = page(Platform::CurseForge, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().display(), "Ungültige CurseForge-ID: " + id);
  }
  EXPECT_TRUE(mock.seen().empty());

  mock.on("/cf/v1/mods/42", mod_reply({{"id", 42}}));
  mock.on("/cf/v1/mods/42/description", description("d"));
  // A plus sign and leading zeros are accepted, but the number 42 is what goes into the path and
  // the resulting id.
  EXPECT_EQ(ok(Platform::CurseForge, "+042").id, "42");
}

TEST_F(ProjectPages, CurseForgeWithoutAKeySendsNothing) {
  state->config.curseforge_api_key.reset();
  // No reply is registered, as the missing key has to stop the call before it reaches the network.
  auto r = page(Platform::CurseForge, "7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  EXPECT_TRUE(r.error().display().starts_with("Kein CurseForge-API-Key konfiguriert.")) << r.error().display();
  EXPECT_TRUE(mock.seen().empty());
}

TEST_F(ProjectPages, OnlyTheModRequestFailsACurseForgePage) {
  mock.on("/cf/v1/mods/7", mod_reply());
  // Covers error statuses, a null, a number instead of text, and JSON that breaks off. All have to
  // end the same way: an empty body, still marked as HTML, on an otherwise complete page.
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{
           {500, ""}, {404, ""}, {200, R"({"data":null})"}, {200, R"({"data":3})"}, {200, "{"}}) {
    mock.on("/cf/v1/mods/7/description", body, status);
    auto d = ok(Platform::CurseForge, "7");
    EXPECT_EQ(d.title, "Seven");
    EXPECT_EQ(d.body, "");
    EXPECT_EQ(d.body_format, catalogue_model::TextFormat::Html);
  }

  mock.on("/cf/v1/mods/7", "", 404);
  // The reverse case: a good description does not rescue a page whose mod request fails.
  mock.on("/cf/v1/mods/7/description", description("fine"));
  auto r = page(Platform::CurseForge, "7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "CurseForge-Projekt nicht gefunden.");
  // Too many requests gets a message of its own, telling the user to wait, instead of the one for
  // a missing project.
  mock.on("/cf/v1/mods/7", "", 429);
  EXPECT_EQ(page(Platform::CurseForge, "7").error().display(),
            "Download fehlgeschlagen: CurseForge-Projekt: zu viele Anfragen – bitte kurz warten und erneut versuchen.");
}

// The mod reply is held back until the description request shows up. Code that waited for the mod
// before asking for the description would run into the three seconds, receive the 500 and fail in
// ok().
TEST_F(ProjectPages, CurseForgeRequestsAreInFlightTogether) {
  std::mutex m;
  std::condition_variable cv;
  bool description_arrived = false;
  mock.on("/cf/v1/mods/7", [&](const test::PlatformMock::Seen&) {
    // wait_for releases this lock while it waits, so the other handler can set the flag. It also
    // tests the flag before waiting, so a description request that came first is not missed.
    std::unique_lock lock(m);
    // Answers only once the description request has arrived (or gives up).
    bool both = cv.wait_for(lock, std::chrono::seconds(3), [&] { return description_arrived; });
    return test::PlatformMock::Reply{both ? 200 : 500, mod_reply()};
  });
  mock.on("/cf/v1/mods/7/description", [&](const test::PlatformMock::Seen&) {
    {
      std::lock_guard lock(m);
      description_arrived = true;
    }
    // Notified after the inner block has released the lock, so the woken handler can take it at
    // once.
    cv.notify_all();
    return test::PlatformMock::Reply{200, description("x")};
  });
  auto d = ok(Platform::CurseForge, "7");
  EXPECT_EQ(d.body, "x");
}

TEST_F(ProjectPages, FieldsOfACurseForgePage) {
  // One row per field rule: the keys to change in the default reply, and a check on the page made
  // from it.
  struct Case {
    std::string what;
    nlohmann::json changes;
    std::function<void(const catalogue_model::ProjectDetails&)> check;
  };
  // Counts arrive as floating point and become unsigned whole numbers: 1234.9 is cut to 1234, -3.5
  // becomes 0, and 1e30 is held at the largest 64-bit value. A null in the changes removes the
  // key, so those rows test an absent field.
  const Case cases[] = {
      {"fraction cut", {{"downloadCount", 1234.9}}, [](auto& d) { EXPECT_EQ(d.downloads, 1234u); }},
      {"negative", {{"downloadCount", -3.5}}, [](auto& d) { EXPECT_EQ(d.downloads, 0u); }},
      {"huge", {{"downloadCount", 1e30}}, [](auto& d) { EXPECT_EQ(d.downloads, std::numeric_limits<uint64_t>::max()); }},
      {"no authors", {{"authors", nullptr}}, [](auto& d) { EXPECT_EQ(d.author, ""); }},
      {"empty logo", {{"logo", {{"thumbnailUrl", ""}}}}, [](auto& d) { EXPECT_EQ(d.icon_url, std::nullopt); }},
      {"no logo", {{"logo", nullptr}}, [](auto& d) { EXPECT_EQ(d.icon_url, std::nullopt); }},
      {"no links", {{"links", nullptr}}, [](auto& d) { EXPECT_TRUE(d.links.empty()); }},
      {"links in table order",
       {{"links", {{"websiteUrl", "https://site"}, {"sourceUrl", "https://src"}, {"issuesUrl", "https://iss"}, {"wikiUrl", "https://wiki"}}}},
       [](auto& d) { EXPECT_EQ(link_names(d), (std::vector<std::string>{"Wiki", "Fehler melden", "Quellcode"})); }},
      {"no date", {}, [](auto& d) { EXPECT_EQ(d.updated, std::nullopt); }},
      {"screenshot without title",
       {{"screenshots", {{{"url", "https://shot/2"}, {"title", "b"}}, {{"url", "https://shot/1"}}}}},
       [](auto& d) {
         // In a lambda ASSERT only leaves the lambda. That is enough to protect the two index
         // accesses below, and the loop goes on with the next case.
         ASSERT_EQ(d.gallery.size(), 2u);
         EXPECT_EQ(d.gallery[0].url, "https://shot/2") << "reply order, not sorted";
         EXPECT_EQ(d.gallery[1].title, std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    mock.on("/cf/v1/mods/7", mod_reply(c.changes));
    mock.on("/cf/v1/mods/7/description", description(""));
    // Adds the name of the case to each failure, which would otherwise point only to a line shared
    // by the table.
    SCOPED_TRACE(c.what);
    c.check(ok(Platform::CurseForge, "7"));
  }
  // NaN has no whole-number value and counts as 0.
  EXPECT_EQ(downloads_from_count(std::nan("")), 0u);
  // This double is 2^64, the first value past the range, so it has to be caught before a
  // conversion, whose result would be undefined.
  EXPECT_EQ(downloads_from_count(18446744073709551616.0), std::numeric_limits<uint64_t>::max());
  // 2^53 fits a double exactly and must come through unchanged.
  EXPECT_EQ(downloads_from_count(9007199254740992.0), 9007199254740992u);
}

TEST_F(ProjectPages, CurseForgePeerAddressesPassOnlyWhenHttpOrHttps) {
  // Each kind of address has at least one scheme that must not reach the page. An entry is dropped
  // by itself: the second screenshot and the issues link survive next to refused neighbours.
  mock.on("/cf/v1/mods/7", mod_reply({{"logo", {{"thumbnailUrl", "javascript:alert(1)"}}},
                                      {"screenshots", {{{"url", "file:///etc/passwd"}}, {{"url", "http://shot/ok"}}}},
                                      {"links",
                                       {{"websiteUrl", "javascript:alert(2)"},
                                        {"wikiUrl", "data:text/html,x"},
                                        {"issuesUrl", "https://issues"},
                                        {"sourceUrl", "ssh://git@host/repo"}}}}));
  mock.on("/cf/v1/mods/7/description", description(""));
  auto d = ok(Platform::CurseForge, "7");
  EXPECT_EQ(d.icon_url, std::nullopt);
  ASSERT_EQ(d.gallery.size(), 1u);
  EXPECT_EQ(d.gallery[0].url, "http://shot/ok");
  EXPECT_EQ(link_names(d), std::vector<std::string>{"Fehler melden"});
  // The page address is not optional, so when the website address is refused another https address
  // takes its place.
  EXPECT_TRUE(d.url.starts_with("https://")) << d.url;
}

TEST_F(ProjectPages, RecordedHangarProjectBecomesItsPage) {
  mock.on("/hangar/v1/projects/fancyglow", recorded("hangar/project_fancyglow.json"));
  // The main page is served as plain Markdown text, not wrapped in JSON like the CurseForge
  // description.
  mock.on("/hangar/v1/pages/main/fancyglow", "# FancyGlow\n\nGlow.");
  auto d = ok(Platform::Hangar, "fancyglow", ContentType::Mod);
  EXPECT_EQ(d.platform, Platform::Hangar);
  EXPECT_EQ(d.id, "fancyglow");
  EXPECT_EQ(d.slug, "fancyglow");
  EXPECT_EQ(d.title, "FancyGlow");
  EXPECT_EQ(d.description, "The ultimate cosmetic plugin solution!");
  EXPECT_EQ(d.body, "# FancyGlow\n\nGlow.");
  EXPECT_EQ(d.body_format, catalogue_model::TextFormat::Markdown);
  EXPECT_EQ(d.author, "testowner");
  EXPECT_EQ(d.icon_url, "https://hangarcdn.papermc.io/avatars/project/1950.webp?v=1");
  EXPECT_EQ(d.downloads, 92u);
  EXPECT_EQ(d.updated, "2024-06-30T19:29:53.843453Z");
  EXPECT_EQ(d.categories.size(), 1u);
  EXPECT_TRUE(d.gallery.empty());
  EXPECT_TRUE(d.links.empty());
  EXPECT_EQ(d.url, "https://hangar.papermc.io/testowner/fancyglow");
  EXPECT_EQ(d.project_type, ContentType::Plugin) << "always a plugin, whatever the caller passed";
  // A CurseForge key is configured in this fixture, as the tests above show, and it must not be
  // sent to Hangar.
  for (auto& s : mock.seen()) EXPECT_EQ(s.headers.count("x-api-key"), 0u) << s.path;
}

TEST_F(ProjectPages, HangarMainPageFallsBackToNothing) {
  mock.on("/hangar/v1/projects/fancyglow", recorded("hangar/project_fancyglow.json"));
  mock.on("/hangar/v1/pages/main/fancyglow", "gone", 404);
  EXPECT_EQ(ok(Platform::Hangar, "fancyglow").body, "");
  mock.on("/hangar/v1/pages/main/fancyglow", "boom", 500);
  EXPECT_EQ(ok(Platform::Hangar, "fancyglow").body, "");
  // Neither 0xff nor a 0xc3 with nothing after it is valid UTF-8, and each becomes the replacement
  // character, the bytes ef bf bd. The literals are split because the letter b would otherwise be
  // read as part of the hex escape.
  mock.on("/hangar/v1/pages/main/fancyglow", std::string("a\xff" "b\xc3"));
  EXPECT_EQ(ok(Platform::Hangar, "fancyglow").body, "a\xef\xbf\xbd" "b\xef\xbf\xbd");

  // The roles are swapped now: the text is fine, but without the project there is no page.
  mock.on("/hangar/v1/projects/fancyglow", "", 404);
  mock.on("/hangar/v1/pages/main/fancyglow", "fine");
  auto r = page(Platform::Hangar, "fancyglow");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Hangar-Projekt nicht gefunden.");
}

TEST_F(ProjectPages, FieldsOfAHangarPage) {
  // Parsed once and copied for each case below, so the changes of one case do not leak into the
  // next.
  auto project = nlohmann::json::parse(recorded("hangar/project_fancyglow.json"));
  struct Case {
    std::string what;
    nlohmann::json changes;
    std::function<void(const catalogue_model::ProjectDetails&)> check;
  };
  // An empty avatar stays an empty string, unlike the empty CurseForge logo, which becomes no
  // icon. A known category gets its German label, such as Sonstiges for misc, while an unknown one
  // is shown as sent.
  const Case cases[] = {
      {"empty avatar stays empty", {{"avatarUrl", ""}}, [](auto& d) { EXPECT_EQ(d.icon_url, std::optional<std::string>("")); }},
      {"no avatar", {{"avatarUrl", nullptr}}, [](auto& d) { EXPECT_EQ(d.icon_url, std::nullopt); }},
      {"avatar not http(s)", {{"avatarUrl", "javascript:alert(1)"}}, [](auto& d) { EXPECT_EQ(d.icon_url, std::nullopt); }},
      {"misc category", {{"category", "misc"}}, [](auto& d) { EXPECT_EQ(d.categories, std::vector<std::string>{"Sonstiges"}); }},
      {"unknown category", {{"category", "brand_new"}}, [](auto& d) { EXPECT_EQ(d.categories, std::vector<std::string>{"brand_new"}); }},
      {"page of the reply's owner and slug",
       {{"namespace", {{"owner", "Owner"}, {"slug", "FancyGlow"}}}},
       [](auto& d) {
         EXPECT_EQ(d.url, "https://hangar.papermc.io/Owner/FancyGlow");
         // The id comes from the reply as well: fancyglow was asked for, and the page carries the
         // spelling FancyGlow.
         EXPECT_EQ(d.id, "FancyGlow");
       }},
  };
  for (const auto& c : cases) {
    auto p = project;
    // Same rule as in mod_reply(): null removes a top-level key, anything else replaces its value
    // whole.
    for (auto& [k, v] : c.changes.items()) {
      if (v.is_null()) p.erase(k);
      else p[k] = v;
    }
    mock.on("/hangar/v1/projects/fancyglow", p.dump());
    mock.on("/hangar/v1/pages/main/fancyglow", "");
    SCOPED_TRACE(c.what);
    c.check(ok(Platform::Hangar, "fancyglow"));
  }
}

TEST_F(ProjectPages, AHangarSlugIsOnePathSegment) {
  // The mock finds replies by the decoded path, so the slug is written plainly here; the encoded
  // form is checked through the targets below.
  mock.on("/hangar/v1/projects/../x?y#z", recorded("hangar/project_fancyglow.json"));
  mock.on("/hangar/v1/pages/main/../x?y#z", "page");
  auto d = ok(Platform::Hangar, "../x?y#z");
  EXPECT_EQ(d.body, "page");
  std::vector<std::string> targets;
  for (auto& s : mock.seen()) targets.push_back(s.target);
  std::sort(targets.begin(), targets.end());
  // The slash, question mark and hash must be sent as %2F, %3F and %23. Left as they are, the
  // slash would add a path segment, the question mark would begin a query and the hash a fragment.
  EXPECT_EQ(targets, (std::vector<std::string>{"/hangar/v1/pages/main/..%2Fx%3Fy%23z", "/hangar/v1/projects/..%2Fx%3Fy%23z"}));
}

TEST_F(ProjectPages, ModrinthGoesToItsClient) {
  mock.on("/modrinth/v2/project/foo", R"({"id":"ID","slug":"foo","title":"Foo"})");
  // The members are looked up under the id from the project reply, not the slug passed in, so the
  // project has to be fetched first.
  mock.on("/modrinth/v2/project/ID/members", R"([{"role":"Owner","user":{"username":"me"}}])");
  auto d = ok(Platform::Modrinth, "foo", ContentType::ResourcePack);
  EXPECT_EQ(d.author, "me");
  // The reply names no project type, so resourcepack in the address comes from the type the caller
  // passed.
  EXPECT_EQ(d.url, "https://modrinth.com/resourcepack/foo");
}

}  // namespace
}  // namespace qt::catalogue
