// Modrinth search: the request (query pairs, facets, paging) and the mapping
// of its reply to neutral hits.

#include "modrinth/search.hpp"

#include <gtest/gtest.h>

#include "support/install_support.hpp"
#include "support/platform_host.hpp"
#include "support/search_support.hpp"

namespace qt {
namespace {

using catalogue_model::SearchQuery;
using catalogue_model::SearchSort;
using state::ContentType;
using state::Loader;

// The tests change single fields of this query; the request checks below show that it starts at
// page 0 with a page size of 20.
SearchQuery query_of(ContentType type) { return test::search_query(catalogue_model::SearchPlatform::Modrinth, type); }

TEST(ModrinthSearchRequest, LimitAndOffsetFollowThePageSize) {
  struct Case {
    uint32_t page_size, page;
    std::string limit, offset;
  };
  // The page size is clamped to 1 to 100 first, and the offset is the page times the clamped size:
  // 500 with page 3 sends limit 100 and offset 300, not 1500. With the raw size, the hits between
  // two pages would be skipped.
  for (const auto& c : std::vector<Case>{{0, 0, "1", "0"},
                                         {250, 0, "100", "0"},
                                         {100, 0, "100", "0"},
                                         {20, 3, "20", "60"},
                                         {500, 3, "100", "300"},
                                         // 100 × (2^32 − 1) does not wrap at 32 bits.
                                         {100, 4294967295u, "100", "429496729500"}}) {
    auto q = query_of(ContentType::Mod);
    q.page_size = c.page_size;
    q.page = c.page;
    auto target = modrinth::search_request("http://h", q).url;
    EXPECT_NE(target.find("&offset=" + c.offset + "&limit=" + c.limit), std::string::npos) << target;
  }
}

TEST(ModrinthSearchRequest, PairsInOrderWithTheQueryUntrimmedAndEncoded) {
  auto q = query_of(ContentType::Mod);
  // Form encoding turns blanks into + and escapes &, = and #, which could otherwise be read as
  // part of the address's own structure. The outer blanks survive, as ++ in front and + at the
  // end.
  q.query = "  a&b=c #d ";
  q.sort = SearchSort::Newest;
  auto url = modrinth::search_request("http://h/v2", q).url;
  EXPECT_EQ(url,
            "http://h/v2/search?query=++a%26b%3Dc+%23d+&facets=%5B%5B%22project_type%3Amod%22%5D%5D&index=newest&offset=0&"
            "limit=20");
  q.query = "";
  EXPECT_NE(modrinth::search_request("http://h", q).url.find("search?query=&facets="), std::string::npos);
}

TEST(ModrinthSearchRequest, FacetsByContentTypeLoaderVersionAndCategory) {
  struct Case {
    ContentType type;
    std::optional<std::string> version;
    std::optional<Loader> loader;
    std::optional<std::string> category;
    std::string facets;
  };
  // Groups are joined by AND, the entries within one by OR. For mods, Quilt also admits fabric,
  // and NeoForge admits forge with 1.20.1 but not when no version is given. A modpack gets its own
  // loader alone, and for shaders, resource packs, data packs and plugins the loader is left out.
  // Vanilla and empty strings add no group.
  const std::vector<Case> cases{
      {ContentType::Mod, "1.20.1", Loader::Quilt, "worldgen",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:quilt","categories:fabric"],["categories:worldgen"]])"},
      {ContentType::Mod, std::nullopt, std::nullopt, std::nullopt, R"([["project_type:mod"]])"},
      {ContentType::Mod, "", Loader::Vanilla, "", R"([["project_type:mod"]])"},
      {ContentType::Mod, "1.20.1", Loader::NeoForge, std::nullopt,
       R"([["project_type:mod"],["versions:1.20.1"],["categories:neoforge","categories:forge"]])"},
      {ContentType::Mod, std::nullopt, Loader::NeoForge, std::nullopt, R"([["project_type:mod"],["categories:neoforge"]])"},
      {ContentType::Modpack, std::nullopt, Loader::Quilt, std::nullopt, R"([["project_type:modpack"],["categories:quilt"]])"},
      {ContentType::Shader, std::nullopt, Loader::Fabric, std::nullopt, R"([["project_type:shader"]])"},
      {ContentType::ResourcePack, std::nullopt, Loader::Fabric, std::nullopt, R"([["project_type:resourcepack"]])"},
      {ContentType::DataPack, std::nullopt, Loader::Fabric, std::nullopt, R"([["project_type:datapack"]])"},
      {ContentType::Plugin, std::nullopt, Loader::Forge, std::nullopt, R"([["project_type:plugin"]])"},
      // Quotation marks, backslashes and control characters escaped; the rest unchanged.
      {ContentType::Mod, std::nullopt, std::nullopt, "a\"b\\c\td\x01\xc3\xa4",
       R"([["project_type:mod"],["categories:a\"b\\c\td\u0001)"
       "\xc3\xa4"
       R"("]])"},
  };
  for (const auto& c : cases) {
    auto q = query_of(c.type);
    q.game_version = c.version;
    q.loader = c.loader;
    q.category = c.category;
    // Compared as text before URL encoding, so group order and the absence of blanks count as
    // well. In the last case the two UTF-8 bytes come from an ordinary literal between two raw
    // ones, because a raw string would keep \xc3 as four characters.
    EXPECT_EQ(modrinth::search_facets(q), c.facets);
  }
}

// The delimiter x is needed because the alert(1) address ends in a parenthesis followed by a
// quotation mark, which would close a plain raw string. The second hit has a null slug, the third
// no slug key at all; both are accepted.
constexpr std::string_view kReply = R"x({"hits":[
  {"project_id":"AANobbMI","slug":"sodium","title":"Sodium","description":"Fast","author":"jellysquid3",
   "icon_url":"https://cdn.modrinth.com/sodium.png","downloads":1000,"date_modified":"2024-01-01T00:00:00Z",
   "display_categories":["optimization","fabric"],"extra":{"x":[1]}},
  {"project_id":"P7dR8mSH","slug":null,"title":"No slug","icon_url":""},
  {"project_id":"../x?y#z","title":"Odd","icon_url":"javascript:alert(1)"},
  {"project_id":"f","slug":"a/b?c","title":"Lax","icon_url":"file:///etc/passwd"}
 ],"total_hits":123})x";

class ModrinthSearch : public ::testing::Test {
 protected:
  // The endpoint carries the /v2 itself and the search appends only /search, which is why the host
  // answers at /v2/search.
  void SetUp() override { state->endpoints.modrinth = host.base() + "/v2"; }
  test::TempHome home;
  // Must stay below home: members are initialized in order of declaration, and make_state takes
  // home.
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::PlatformHost host;
};

TEST_F(ModrinthSearch, MapsHitsAndReportsTheLimitSent) {
  host.answer("/v2/search", 200, std::string(kReply));
  auto q = query_of(ContentType::Shader);
  q.page = 2;
  // 250 is cut to 100 for the request, and the result reports that 100, so a caller's paging
  // matches what was sent. Page 2 then gives the offset 200 checked at the end.
  q.page_size = 250;
  auto r = modrinth::search_modrinth(*state, q);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->total, 123u);
  EXPECT_EQ(r->page, 2u);
  EXPECT_EQ(r->page_size, 100u);
  EXPECT_TRUE(r->warnings.empty());
  ASSERT_EQ(r->hits.size(), 4u);

  // The whole serialized text is compared, which fixes key names and order and shows that the
  // unknown extra is dropped. Type and page address follow the type asked for, as the hits name
  // none.
  EXPECT_EQ(r->hits[0].serialize().dump(),
            R"({"platform":"modrinth","id":"AANobbMI","slug":"sodium","title":"Sodium","description":"Fast",)"
            R"("author":"jellysquid3","iconUrl":"https://cdn.modrinth.com/sodium.png","downloads":1000,)"
            R"("updated":"2024-01-01T00:00:00Z","categories":["optimization","fabric"],"projectType":"shader",)"
            R"("url":"https://modrinth.com/shader/sodium"})");
  // No slug: the project id stands in; an empty icon is none; absent texts empty.
  EXPECT_EQ(r->hits[1].slug, "P7dR8mSH");
  EXPECT_EQ(r->hits[1].url, "https://modrinth.com/shader/P7dR8mSH");
  EXPECT_EQ(r->hits[1].icon_url, std::nullopt);
  EXPECT_EQ(r->hits[1].author, "");
  EXPECT_EQ(r->hits[1].downloads, 0u);
  EXPECT_TRUE(r->hits[1].categories.empty());
  EXPECT_EQ(r->hits[1].updated, std::nullopt);
  // A slug from the peer stays one segment of the page address; links that
  // are no http(s) address read as absent.
  EXPECT_EQ(r->hits[2].url, "https://modrinth.com/shader/..%2Fx%3Fy%23z");
  EXPECT_EQ(r->hits[2].icon_url, std::nullopt);
  EXPECT_EQ(r->hits[3].url, "https://modrinth.com/shader/a%2Fb%3Fc");
  EXPECT_EQ(r->hits[3].icon_url, std::nullopt);

  auto seen = host.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(test::query_keys(seen[0].target), (std::vector<std::string>{"query", "facets", "index", "offset", "limit"}));
  EXPECT_EQ(seen[0].params.find("offset")->second, "200");
}

TEST_F(ModrinthSearch, ABadReplyFailsTheWholeSearch) {
  struct Case {
    int status;
    std::string body;
    std::string text;  // display text, or a piece of it
  };
  // One bad hit fails the whole reply. A null description is refused although an absent one is
  // fine, as the second hit of kReply shows. A second JSON value after the document is refused
  // too.
  const std::vector<Case> cases{
      {200, R"({"hits":[{"project_id":"a"}],"total_hits":1})", "missing field `title`"},
      {200, R"({"hits":[]})", "missing field `total_hits`"},
      {200, R"({"total_hits":1})", "missing field `hits`"},
      {200, R"({"hits":[{"project_id":"a","title":"t","downloads":-1}],"total_hits":1})", "Netzwerkfehler"},
      {200, R"({"hits":[{"project_id":"a","title":"t","description":null}],"total_hits":1})", "Netzwerkfehler"},
      {200, R"({"hits":[],"total_hits":1} {})", "Netzwerkfehler"},
      {404, "{}", "Modrinth-Suche nicht gefunden."},
      {429, "{}", "Download fehlgeschlagen: Modrinth-Suche: zu viele Anfragen – bitte kurz warten und erneut versuchen."},
      {500, "{}", "Download fehlgeschlagen: Modrinth-Suche: HTTP 500"},
  };
  for (const auto& c : cases) {
    host.answer("/v2/search", c.status, c.body);
    auto r = modrinth::search_modrinth(*state, query_of(ContentType::Mod));
    ASSERT_FALSE(r) << c.body;
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
  // Blanks and a newline after the document are allowed, in contrast to the second {} above; a
  // reply without hits is a success and no error.
  host.answer("/v2/search", 200, R"({"hits":[],"total_hits":0}  )" "\n");
  auto empty = modrinth::search_modrinth(*state, query_of(ContentType::Mod));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hits.empty());
  EXPECT_EQ(empty->total, 0u);
}

}  // namespace
}  // namespace qt
