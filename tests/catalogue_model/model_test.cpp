/*
 * Checks how platform replies become typed results or errors, which links count as web links, and
 * how search queries are read and search results written as JSON. The reply tests run real HTTP
 * requests against a local mock server: the path picks a status or a body,
 * decode_platform_response turns the reply into a Thing or an error, and the test compares the
 * error's kind and text. The link and JSON tests need no server and call the functions directly on
 * literal input.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "catalogue_model/model.hpp"
#include "support/mock_server.hpp"

namespace qt::catalogue_model {
namespace {

// Small record with one field of each sort: a body without id must fail to decode, while one
// without count, such as {"id":"x"}, is accepted.
struct Thing {
  std::string id;
  uint64_t count = 0;
  static const core::json::Record<Thing>& json_record() {
    static const core::json::Record<Thing> r{"Thing", {core::json::required("id", &Thing::id), core::json::optional("count", &Thing::count)}};
    return r;
  }
};

// /status/<n> answers with that status and a JSON body; /body/<name> answers
// 200 with the named body.
struct ReplyWorld {
  test::MockServer server;
  std::unique_ptr<net::HttpClient> http = std::move(*net::HttpClient::create());
  // Atomic because the handlers increment it on the server's threads while the test thread reads
  // it.
  std::atomic<int> hits{0};
  ReplyWorld() {
    server.http().Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      res.status = std::stoi(req.matches[1]);
      // A 204 reply carries no content, so this route also produces a success status with nothing
      // to decode.
      if (res.status != 204) res.set_content(R"({"id":"x"})", "application/json");
    });
    server.http().Get(R"(/body/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      const std::string name = req.matches[1];
      std::string body;
      if (name == "trailing_space") body = "{\"id\":\"a\",\"count\":3}  \n\t\r\n";
      if (name == "second_value") body = "{\"id\":\"a\"} {\"id\":\"b\"}";
      if (name == "missing") body = "{\"count\":1}";
      if (name == "wrong_type") body = "{\"id\":\"a\",\"count\":\"3\"}";
      if (name == "empty") body = "";
      // The JSON around the filler takes 9 bytes, 7 before and 2 after. This body is therefore
      // kMaxReplyBytes + 9 long, while the bounded one below is kMaxReplyBytes - 10 + 9, one byte
      // under the limit. Changing the key name shifts both sums.
      if (name == "huge") body = "{\"id\":\"" + std::string(kMaxReplyBytes, 'a') + "\"}";
      if (name == "bounded") body = "{\"id\":\"" + std::string(kMaxReplyBytes - 10, 'a') + "\"}";
      res.set_content(body, "application/json");
    });
    // Started only after both routes are registered, so no request can arrive before its handler
    // exists.
    server.start();
  }
  // Sends one GET through the code under test; the label is the text that error messages start
  // with.
  core::Result<Thing> get(const std::string& path, std::string_view label = "Modrinth-Version") {
    return decode_platform_response<Thing>(*http, net::Request::get(server.base() + path), label);
  }
};

// The label must come through unchanged in each message. 401 and 403 are Config errors because the
// text points at the API key, 404 is NotFound, and the remaining codes in the table are Download
// errors, with 429 getting its own wording instead of the bare status.
TEST(PlatformReply, StatusCodesGiveTheirKindAndText) {
  ReplyWorld w;
  struct Case {
    int status;
    std::string_view label;
    core::ErrorKind kind;
    std::string text;
  } cases[] = {
      {401, "CurseForge-Suche", core::ErrorKind::Config, "CurseForge-Suche: Zugriff verweigert (HTTP 401). Ist der API-Key gültig?"},
      {403, "CurseForge-Suche", core::ErrorKind::Config, "CurseForge-Suche: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {404, "Modrinth-Version", core::ErrorKind::NotFound, "Modrinth-Version nicht gefunden."},
      {429, "Hangar-Suche", core::ErrorKind::Download,
       "Hangar-Suche: zu viele Anfragen – bitte kurz warten und erneut versuchen."},
      {500, "Hangar-Projekt", core::ErrorKind::Download, "Hangar-Projekt: HTTP 500"},
      {503, "Modrinth-Team", core::ErrorKind::Download, "Modrinth-Team: HTTP 503"},
      {418, "CurseForge-Datei", core::ErrorKind::Download, "CurseForge-Datei: HTTP 418"},
      {400, "CurseForge-Datei", core::ErrorKind::Download, "CurseForge-Datei: HTTP 400"},
  };
  for (const auto& c : cases) {
    auto r = w.get("/status/" + std::to_string(c.status), c.label);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().kind(), c.kind) << c.status;
    EXPECT_EQ(r.error().payload(), c.text);
  }
  EXPECT_EQ(w.hits.load(), 8);  // one request each, no retry
  // payload() holds the bare message, whereas error_into_string puts the kind's prefix in front of
  // it.
  EXPECT_EQ(core::error_into_string(platform_status_error("Hangar-Projekt", 500)),
            "Download fehlgeschlagen: Hangar-Projekt: HTTP 500");
}

TEST(PlatformReply, BodiesDecodeOrFailAsHttp) {
  ReplyWorld w;
  auto ok = w.get("/status/200");
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->id, "x");
  // Whitespace after the JSON value is tolerated; the second_value case below shows that another
  // value there is not.
  auto spaced = w.get("/body/trailing_space");
  ASSERT_TRUE(spaced) << spaced.error().display();
  EXPECT_EQ(spaced->count, 3u);

  struct Case {
    std::string path, piece;
  } cases[] = {{"/status/204", ""},
               {"/body/empty", ""},
               {"/body/second_value", "trailing characters"},
               {"/body/missing", "missing field `id`"},
               {"/body/wrong_type", "invalid type"}};
  // A success status with an undecodable body is reported as Http, the same kind as a transport
  // failure, so callers cannot tell the two apart by kind alone.
  for (const auto& c : cases) {
    auto r = w.get(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << c.path;
    EXPECT_NE(r.error().payload().find(c.piece), std::string::npos) << r.error().payload();
  }
}

TEST(PlatformReply, BodyIsBoundedTo32MiB) {
  ReplyWorld w;
  auto big = w.get("/body/huge");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), core::ErrorKind::Http);
  EXPECT_NE(big.error().payload().find("32 MiB"), std::string::npos) << big.error().payload();
  // The near-limit body must arrive whole, which the size check on id proves: a truncated reply
  // would not parse or would give a shorter id.
  auto under = w.get("/body/bounded");
  ASSERT_TRUE(under) << under.error().display();
  EXPECT_EQ(under->id.size(), kMaxReplyBytes - 10);
}

TEST(PlatformReply, TransportFailureIsHttp) {
  auto http = std::move(*net::HttpClient::create());
  auto refused = net::Request::get("http://127.0.0.1:1/x");  // nothing listens there
  // Caps the wait, so an environment that drops the connection instead of refusing it cannot stall
  // the test for long.
  refused.timeout = std::chrono::seconds(5);
  auto r = decode_platform_response<Thing>(*http, refused, "Modrinth-Suche");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  // Building this request reports nothing; the bad scheme surfaces as an error result from the
  // decode call, just like a refused connection.
  auto unbuildable = net::Request::get("gopher://127.0.0.1:1/x");  // a scheme the client refuses
  unbuildable.timeout = std::chrono::seconds(5);
  auto bad = decode_platform_response<Thing>(*http, unbuildable, "Modrinth-Suche");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::ErrorKind::Http);
}

TEST(WebLink, OnlyHttpAndHttpsPass) {
  // The scheme is matched without regard to case and must be followed by a host. Leading blanks
  // are not trimmed, and scheme-relative or relative paths are rejected.
  struct Case {
    std::string url;
    bool passes;
  } cases[] = {{"https://example.org/icon.png", true}, {"http://example.org", true},   {"HTTPS://EXAMPLE.ORG", true},
               {"javascript:alert(1)", false},         {"data:image/png;base64,AA", false}, {"file:///etc/passwd", false},
               {"//example.org/x", false},             {"/relative", false},         {"https://", false},
               {" https://example.org", false},        {"", false},                  {"ftp://example.org", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_web_link(c.url), c.passes) << c.url;
    // web_link must agree with is_web_link on each row, giving a value exactly when the predicate
    // is true.
    EXPECT_EQ(web_link(c.url).has_value(), c.passes) << c.url;
  }
  EXPECT_FALSE(web_link(std::nullopt));
}

TEST(SearchQueryRead, ReadsTheArgumentByItsRules) {
  // Holds the required fields without the surrounding braces, so that each case can append its own
  // fields before closing the object.
  const std::string base = R"("platform":"modrinth","projectType":"mod","sort":"newest","page":0,"pageSize":20)";
  auto full = core::json::read_text_as<SearchQuery>("{" + base + R"(,"query":"sodium","gameVersion":"1.20.1","loader":"fabric","category":"optimization"})");
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->platform, SearchPlatform::Modrinth);
  EXPECT_EQ(full->sort, SearchSort::Newest);
  EXPECT_EQ(full->query, "sodium");
  EXPECT_EQ(full->loader, state::Loader::Fabric);
  EXPECT_EQ(full->page_size, 20u);

  // An explicit null for these three filters means the same as leaving them out, an absent query
  // reads as empty text, and the unknown key extra is ignored.
  auto bare = core::json::read_text_as<SearchQuery>("{" + base + R"(,"gameVersion":null,"loader":null,"category":null,"extra":[1]})");
  ASSERT_TRUE(bare) << bare.error().display();
  EXPECT_EQ(bare->query, "");
  EXPECT_FALSE(bare->game_version);
  EXPECT_FALSE(bare->loader);
  EXPECT_FALSE(bare->category);

  // Unlike the filters above, query may be absent but not null. Enum names are case-sensitive.
  // Numbers fail in two ways: 1.5 has the wrong type, while -1 and 4294967296, one more than 32
  // unsigned bits can hold, are integers with an invalid value.
  struct Case {
    std::string json, piece;
  } refused[] = {
      {"{" + base + R"(,"query":null})", "invalid type: null"},
      {R"({"platform":"modrinth","projectType":"mod","sort":"newest","page":0})", "missing field `pageSize`"},
      {R"({"platform":"Modrinth","projectType":"mod","sort":"newest","page":0,"pageSize":1})", "unknown variant `Modrinth`"},
      {R"({"platform":"all","projectType":"mods","sort":"newest","page":0,"pageSize":1})", "unknown variant `mods`"},
      {R"({"platform":"all","projectType":"mod","sort":"newest","page":-1,"pageSize":1})", "invalid value"},
      {R"({"platform":"all","projectType":"mod","sort":"newest","page":1.5,"pageSize":1})", "invalid type"},
      {R"({"platform":"all","projectType":"mod","sort":"newest","page":0,"pageSize":4294967296})", "invalid value"},
      {R"({"platform":"all","projectType":"mod","sort":"newest","page":0,"pageSize":1,"loader":"Fabric"})", "unknown variant `Fabric`"},
      {R"({"platform":"all","platform":"all","projectType":"mod","sort":"newest","page":0,"pageSize":1})", "duplicate field `platform`"},
  };
  for (const auto& c : refused) {
    auto r = core::json::read_text_as<SearchQuery>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error().msg.find(c.piece), std::string::npos) << r.error().msg;
  }
  // The largest 32-bit page number is accepted, and so is a page size of 0: reading does not
  // demand a positive size.
  auto max = core::json::read_text_as<SearchQuery>(R"({"platform":"all","projectType":"mod","sort":"relevance","page":4294967295,"pageSize":0})");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->page, 4294967295u);
}

TEST(SearchResultJson, KeysInOrderAndNullsWritten) {
  SearchResult r;
  r.page = 2;
  r.page_size = 20;
  r.total = 7;
  SearchHit h;
  h.platform = state::Platform::CurseForge;
  h.id = "238222";
  h.slug = "jei";
  h.title = "JEI";
  h.description = "d";
  h.author = "mezz";
  h.downloads = 5;
  h.categories = {"API"};
  h.project_type = state::ContentType::Mod;
  h.url = "https://www.curseforge.com/minecraft/mc-mods/jei";
  r.hits.push_back(h);
  // Comparing the whole dumped string pins key order as well as content. The icon and update time
  // were never set, yet their keys appear as null, and the empty warnings list is written as []
  // rather than dropped.
  EXPECT_EQ(core::json::dump(r.serialize()),
            R"({"hits":[{"platform":"curseforge","id":"238222","slug":"jei","title":"JEI","description":"d","author":"mezz",)"
            R"("iconUrl":null,"downloads":5,"updated":null,"categories":["API"],"projectType":"mod",)"
            R"("url":"https://www.curseforge.com/minecraft/mc-mods/jei"}],"total":7,"page":2,"pageSize":20,"warnings":[]})");
}

TEST(SearchResultJson, IconThatIsNoWebLinkIsWrittenAsNull) {
  SearchHit h;
  // The field itself takes any string; the link check happens in serialize(), so code reading
  // icon_url directly still sees the unfiltered value.
  h.icon_url = "javascript:alert(document.cookie)";
  EXPECT_TRUE(h.serialize()["iconUrl"].is_null());
  h.icon_url = "https://cdn.modrinth.com/icon.png";
  EXPECT_EQ(h.serialize()["iconUrl"], "https://cdn.modrinth.com/icon.png");
}

}  // namespace
}  // namespace qt::catalogue_model
