/*
 * Drives the CurseForge access code from ID text to cached mod info against two mock servers.
 * CurseForgeWorld holds the app state, a key and the recorded requests; it points the state at the
 * first server, while the second is the foreign target of a redirect. Parsing and page links are
 * tested without a network, then come key handling, error texts and redirects, and last the cache,
 * whose age FakeClock controls. The number of recorded requests tells whether a call went out or
 * was answered without one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "curseforge/access.hpp"
#include "curseforge/mod_info.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"

namespace qt::curseforge {
namespace {

// Searched for in the error texts as well, so it must be a string that no message holds by chance.
constexpr const char* kKey = "test-key-5ecret";

// A CurseForge stand-in: /mods/<id> answers the JEI sample (238222), a
// status (9xx ids give status id-9000+... see below) or a redirect; every
// request's path and headers are recorded.
struct CurseForgeWorld {
  // The state is built from the home, so the home has to be declared first.
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::MockServer server, elsewhere;
  std::mutex m;
  std::vector<httplib::Request> seen;
  std::atomic<int> elsewhere_hits{0};
  std::string jei = test::read_file(test::fixtures_dir() / "curseforge/mod_238222_jei.json");

  CurseForgeWorld() {
    server.http().Get(R"(/mods/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Requests arrive on the server's threads while the test reads the list, so both sides
        // take the mutex. The block releases it before the reply is built.
        std::lock_guard lock(m);
        seen.push_back(req);
      }
      const uint64_t id = std::stoull(req.matches[1]);
      if (id == 238222) return res.set_content(jei, "application/json");
      // Sends the client to the other server, where the same mod could be had.
      if (id == 7) return res.set_redirect(elsewhere.base() + "/mods/238222", 302);
      // A successful status with a body that lacks the data field, to reach the decoding error.
      if (id == 8) return res.set_content(R"({"pagination":{}})", "application/json");
      // The ID itself becomes the HTTP status: mod 429 is answered with status 429. The body
      // repeats the key that was received, so an error text that quoted the body would reveal it.
      if (id >= 100 && id < 600) {
        res.status = static_cast<int>(id);
        return res.set_content(std::string("{\"echo\":\"") + req.get_header_value("x-api-key") + "\"}", "application/json");
      }
      res.status = 404;
    });
    // Answers every GET path with a valid mod, so a redirect that was followed would succeed and
    // also be counted.
    elsewhere.http().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++elsewhere_hits;
      res.set_content(jei, "application/json");
    });
    server.start();
    elsewhere.start();
    state->endpoints.curseforge = server.base();
    state->config.curseforge_api_key = kKey;
  }
  size_t requests() {
    std::lock_guard lock(m);
    return seen.size();
  }
};

// Leading zeros and one plus sign are accepted; other signs, spaces and hexadecimal are not. The
// largest accepted value is 2^64 - 1.
TEST(CurseForgeId, ReadsDigitsWithOnePlus) {
  struct Ok {
    std::string text;
    uint64_t value;
  } ok[] = {{"42", 42}, {"+42", 42}, {"007", 7}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& c : ok) {
    auto r = parse_curseforge_id(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.value);
  }
  // The list includes 2^64, which must be refused and not wrap round to 0, an Arabic-Indic digit,
  // which is no ASCII digit, and a text with slashes that would change a request path.
  for (std::string bad : {"", "+", "-", "-5", "++1", " 1", "1 ", "1 2", "0x2A", "18446744073709551616", "99999999999999999999999",
                          "1a", "\xD9\xA1", "4/../5"}) {
    auto r = parse_curseforge_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::NotFound);
    // The message quotes the input unchanged, so the user sees what was typed.
    EXPECT_EQ(r.error().payload(), "Ungültige CurseForge-ID: " + bad);
  }
}

TEST(CurseForgePage, WebsiteLinkElseBuiltFromClassAndSlug) {
  Mod mod;
  mod.slug = "jei";
  // Without a class and without links the page falls back to the mc-mods segment.
  EXPECT_EQ(curseforge_page_url(mod), "https://www.curseforge.com/minecraft/mc-mods/jei");
  struct Case {
    std::optional<uint32_t> class_id;
    std::string segment;
  } classes[] = {{4471, "modpacks"}, {12, "texture-packs"}, {6552, "shaders"}, {5, "bukkit-plugins"},
                 {6945, "data-packs"}, {6, "mc-mods"},      {std::nullopt, "mc-mods"}, {17, "mc-mods"}};
  // Class 17 has no segment of its own and gets the same fallback as a missing class.
  for (const auto& c : classes) {
    mod.class_id = c.class_id;
    EXPECT_EQ(curseforge_page_url(mod), "https://www.curseforge.com/minecraft/" + c.segment + "/jei");
  }
  mod.links = Links{};
  // An empty website counts as none. The class is still 17 from the loop, hence mc-mods.
  mod.links->website_url = "";
  EXPECT_EQ(curseforge_page_url(mod), "https://www.curseforge.com/minecraft/mc-mods/jei");
  // A usable website is returned as it is, even on another host, and class and slug play no part.
  mod.links->website_url = "https://example.org/elsewhere";
  EXPECT_EQ(curseforge_page_url(mod), "https://example.org/elsewhere");
  // An empty slug is no error: the link just ends after the segment.
  mod.slug = "";
  mod.links.reset();
  EXPECT_EQ(curseforge_page_url(mod), "https://www.curseforge.com/minecraft/mc-mods/");
}

TEST(CurseForgePage, WebsiteThatIsNoWebLinkIsIgnored) {
  Mod mod;
  mod.slug = "jei";
  // A class other than mc-mods shows that the rejected website leads to the normal link built from
  // the class, not to a fixed default.
  mod.class_id = 6945;
  mod.links = Links{};
  for (std::string evil : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "//evil.example"}) {
    mod.links->website_url = evil;
    EXPECT_EQ(curseforge_page_url(mod), "https://www.curseforge.com/minecraft/data-packs/jei") << evil;
  }
}

TEST(CurseForgeAccess, WithoutKeyNothingIsSent) {
  CurseForgeWorld w;
  w.state->config.curseforge_api_key.reset();
  auto r = fetch_curseforge_mod(*w.state, 238222);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  // The text names the configuration file of this very state, so the path is taken from there.
  EXPECT_EQ(r.error().payload(), "Kein CurseForge-API-Key konfiguriert. Trage ihn als \"curseforgeApiKey\" in " +
                                     w.state->config.config_path.string() +
                                     " ein (oder setze QUARRYTIDE_CURSEFORGE_API_KEY) und starte QUARRYTIDE neu.");
  EXPECT_EQ(w.requests(), 0u);
  // This only prepares a request and sends nothing. It must refuse on its own, because callers
  // other than the mod lookup can use it.
  auto h = apply_curseforge_headers(*w.state, net::Request::get("http://127.0.0.1:1/x"));
  ASSERT_FALSE(h);
}

// A key with a line break would put a header of its own into the request:
// it counts as no key, and nothing is sent.
TEST(CurseForgeAccess, KeyWithAControlCharacterIsRefusedLikeNone) {
  CurseForgeWorld w;
  // A lone line feed and another control character are refused just like a full CR LF pair.
  for (const char* bad : {"key\r\nX-Injected: yes", "key\nX-Injected: yes", "k\x01ey"}) {
    w.state->config.curseforge_api_key = bad;
    auto r = fetch_curseforge_mod(*w.state, 238222);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
    EXPECT_TRUE(r.error().payload().starts_with("Kein CurseForge-API-Key konfiguriert.")) << r.error().payload();
    EXPECT_FALSE(apply_curseforge_headers(*w.state, net::Request::get("http://127.0.0.1:1/x"))) << bad;
  }
  EXPECT_EQ(w.requests(), 0u);
}

TEST(CurseForgeAccess, RequestCarriesKeyThenAccept) {
  CurseForgeWorld w;
  auto req = apply_curseforge_headers(*w.state, net::Request::get("http://x/mods/1"));
  ASSERT_TRUE(req);
  // Exactly two headers in a fixed order: the request must not gain others unnoticed.
  ASSERT_EQ(req->headers.size(), 2u);
  EXPECT_EQ(req->headers[0].name, "x-api-key");
  EXPECT_EQ(req->headers[0].value, kKey);
  EXPECT_EQ(req->headers[1].name, "Accept");
  EXPECT_EQ(req->headers[1].value, "application/json");

  auto mod = fetch_curseforge_mod(*w.state, 238222);
  ASSERT_TRUE(mod) << mod.error().display();
  EXPECT_EQ(mod->slug, "jei");
  // One fetch makes one request. The assertion also guards the access to the first element below.
  ASSERT_EQ(w.requests(), 1u);
  const auto& seen = w.seen[0];
  EXPECT_EQ(seen.path, "/mods/238222");
  // A repeated header would still give the right first value, so the count is checked too.
  EXPECT_EQ(seen.get_header_value_count("x-api-key"), 1u);
  EXPECT_EQ(seen.get_header_value("x-api-key"), kKey);
  EXPECT_EQ(seen.get_header_value("Accept"), "application/json");
}

// Each ID picks the mock's answer. Refused keys count as a configuration error, 404 as not found,
// other statuses as a failed download, and an unreadable body as an HTTP error.
TEST(CurseForgeAccess, StatusesGiveTheirTextsWithoutTheKey) {
  CurseForgeWorld w;
  struct Case {
    uint64_t id;
    core::ErrorKind kind;
    std::string text;
  } cases[] = {
      {401, core::ErrorKind::Config, "CurseForge-Projekt: Zugriff verweigert (HTTP 401). Ist der API-Key gültig?"},
      {403, core::ErrorKind::Config, "CurseForge-Projekt: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {404, core::ErrorKind::NotFound, "CurseForge-Projekt nicht gefunden."},
      {429, core::ErrorKind::Download, "CurseForge-Projekt: zu viele Anfragen – bitte kurz warten und erneut versuchen."},
      {500, core::ErrorKind::Download, "CurseForge-Projekt: HTTP 500"},
      {8, core::ErrorKind::Http, "missing field `data`"},
  };
  for (const auto& c : cases) {
    auto r = fetch_curseforge_mod(*w.state, c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().kind(), c.kind) << c.id;
    // Only a part is compared, since the decoding error may carry more text around it.
    EXPECT_NE(r.error().payload().find(c.text), std::string::npos) << r.error().payload();
    // For the statuses the mock has put the key into the body, so this proves that the body does
    // not reach the message.
    EXPECT_EQ(core::error_into_string(r.error()).find(kKey), std::string::npos);
  }
}

TEST(CurseForgeAccess, KeyNeverFollowsARedirectToAnotherHost) {
  CurseForgeWorld w;
  auto r = fetch_curseforge_mod(*w.state, 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  EXPECT_NE(r.error().payload().find("Weiterleitung zu einem anderen Host abgelehnt"), std::string::npos);
  EXPECT_EQ(core::error_into_string(r.error()).find(kKey), std::string::npos);
  // Zero hits show that the redirect was refused before the other host was contacted, not after.
  EXPECT_EQ(w.elsewhere_hits.load(), 0);
}

// A clock moved by hand. The function it hands out keeps a pointer to this object, so later
// changes of now are seen at once, and the object must outlive every use of the function.
struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(10);
  catalogue_model::CacheClock fn() {
    return [this] { return now; };
  }
};

// An entry is valid up to and including an age of 1800 s. The clock goes to 1799 s, to 1800 s and
// one nanosecond beyond, and only the last step causes a second request.
TEST(CurseForgeModInfo, CachedFor1800Seconds) {
  CurseForgeWorld w;
  FakeClock clock;
  auto first = fetch_curseforge_mod_info(*w.state, 238222, clock.fn());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->name, "Just Enough Items (JEI)");
  EXPECT_EQ(first->website, "https://www.curseforge.com/minecraft/mc-mods/jei");
  EXPECT_EQ(first->icon_url, "https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg");
  EXPECT_EQ(first->class_id, 6u);
  EXPECT_EQ(w.requests(), 1u);
  {
    // The lock ends with this block, before the next fetch needs the cache.
    auto cache = w.state->api_cache.lock();
    ASSERT_EQ(cache->count("curseforge:mod:238222"), 1u);
    // nlohmann::json sorts object keys by default, so the dumped text is stable and can be
    // compared whole.
    EXPECT_EQ(cache->at("curseforge:mod:238222").value.dump(),
              R"x({"class_id":6,"icon_url":"https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg",)x"
              R"x("name":"Just Enough Items (JEI)","website":"https://www.curseforge.com/minecraft/mc-mods/jei"})x");
  }
  clock.now += std::chrono::seconds(1799);
  ASSERT_TRUE(fetch_curseforge_mod_info(*w.state, 238222, clock.fn()));
  EXPECT_EQ(w.requests(), 1u);
  clock.now += std::chrono::seconds(1);  // exactly 1800 s
  ASSERT_TRUE(fetch_curseforge_mod_info(*w.state, 238222, clock.fn()));
  EXPECT_EQ(w.requests(), 1u);
  clock.now += std::chrono::nanoseconds(1);
  ASSERT_TRUE(fetch_curseforge_mod_info(*w.state, 238222, clock.fn()));
  EXPECT_EQ(w.requests(), 2u);
}

TEST(CurseForgeModInfo, FailuresStoreNothingAndBadEntriesAreRefetched) {
  CurseForgeWorld w;
  FakeClock clock;
  // ID 404 makes the mock answer with status 404.
  auto missing = fetch_curseforge_mod_info(*w.state, 404, clock.fn());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().payload(), "CurseForge-Projekt nicht gefunden.");
  EXPECT_EQ(w.state->api_cache.lock()->count("curseforge:mod:404"), 0u);
  ASSERT_FALSE(fetch_curseforge_mod_info(*w.state, 404, clock.fn()));
  // The second call asked again, so the failure was not remembered.
  EXPECT_EQ(w.requests(), 2u);

  // This entry lacks website and icon_url. It is fresh by age but cannot be read as mod info, so
  // it is fetched again and the count rises to 3.
  catalogue_model::api_cache_put_value(w.state->api_cache, "curseforge:mod:238222", {{"name", "old"}, {"class_id", 6}}, clock.fn());
  auto info = fetch_curseforge_mod_info(*w.state, 238222, clock.fn());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Just Enough Items (JEI)");
  EXPECT_EQ(w.requests(), 3u);
  // Here all four keys are present and null is allowed for icon and class, so the entry is used
  // and the count stays at 3.
  catalogue_model::api_cache_put_value(w.state->api_cache, "curseforge:mod:238222",
                                 {{"name", "cached"}, {"website", "https://w"}, {"icon_url", nullptr}, {"class_id", nullptr}}, clock.fn());
  info = fetch_curseforge_mod_info(*w.state, 238222, clock.fn());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "cached");
  EXPECT_FALSE(info->icon_url || info->class_id);
  EXPECT_EQ(w.requests(), 3u);
}

TEST(CurseForgeModInfo, IconOnlyAsNonEmptyWebLink) {
  Mod mod;
  mod.name = "n";
  mod.slug = "s";
  EXPECT_FALSE(mod_info_of(mod).icon_url);
  // A missing icon is stored as null and the key is kept, which is the form the cache reader
  // accepts above.
  EXPECT_TRUE(mod_info_of(mod).to_cache_value()["icon_url"].is_null());
  EXPECT_TRUE(mod_info_of(mod).to_cache_value()["class_id"].is_null());
  mod.logo = Logo{""};
  EXPECT_FALSE(mod_info_of(mod).icon_url);
  // The same rule as for websites: only a web link gets through.
  mod.logo = Logo{"javascript:alert(1)"};
  EXPECT_FALSE(mod_info_of(mod).icon_url);
  mod.logo = Logo{"https://media.forgecdn.net/x.png"};
  EXPECT_EQ(mod_info_of(mod).icon_url, "https://media.forgecdn.net/x.png");
}

}  // namespace
}  // namespace qt::curseforge
