// CurseForge search: the request (query pairs, paging window, key), the
// mapping of mods to neutral hits, and the category list with its cache.

#include "curseforge/search.hpp"

#include <gtest/gtest.h>

#include "curseforge/categories.hpp"
#include "support/install_support.hpp"
#include "support/platform_host.hpp"
#include "support/search_support.hpp"

namespace qt {
namespace {

using catalogue_model::SearchQuery;
using catalogue_model::SearchSort;
using state::ContentType;
using state::Loader;

// Fields the tests leave alone keep what test::search_query gives them. The expected pageSize=20
// and page_size 20 below rest on that default, so changing it there breaks the URLs here.
SearchQuery query_of(ContentType type) { return test::search_query(catalogue_model::SearchPlatform::CurseForge, type); }

// extra is spliced in raw after the slug's closing quote, so it must be empty or start with a
// comma and hold whole JSON members. mod_json(1) gives {"id":1,"name":"M1","slug":"m1"}, a mod
// with no optional field.
std::string mod_json(uint64_t id, std::string extra = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"M)" + std::to_string(id) + R"(","slug":"m)" + std::to_string(id) +
         "\"" + extra + "}";
}

// The index is page times the clamped page size, held back so that the window still ends within
// 10000. With 50 per page the last page is 199, since 199 × 50 = 9950 and 9950 + 50 = 10000.
TEST(CurseForgeSearchRequest, PageSizeAndTheIndexWindow) {
  struct Case {
    uint32_t page_size, page;
    uint64_t index;
  };
  // The page size is clamped before the multiplication: 0 counts as 1, so page 9999 gives index
  // 9999, and 80 counts as 50. In the last row 50 × 85899346 is 4294967300, which 32-bit
  // arithmetic would turn into 4, a valid looking index near the start.
  for (const auto& c : std::vector<Case>{{50, 0, 0},
                                         {50, 199, 9950},
                                         {20, 3, 60},
                                         {20, 499, 9980},
                                         {0, 9999, 9999},
                                         // Past the last window: the last window, which ends at 10000.
                                         {50, 200, 9950},
                                         {80, 1000, 9950},
                                         {20, 600, 9980},
                                         {0, 10000, 9999},
                                         // 50 × (2^32 − 1) would wrap at 32 bits to a small index.
                                         {50, 4294967295u, 9950},
                                         {50, 85899346u, 9950}}) {
    EXPECT_EQ(curseforge::search_index(c.page_size, c.page), c.index) << c.page_size << " " << c.page;
  }
  EXPECT_EQ(curseforge::search_page_size(0), 1u);
  EXPECT_EQ(curseforge::search_page_size(49), 49u);
  EXPECT_EQ(curseforge::search_page_size(80), 50u);
}

TEST(CurseForgeSearchRequest, PairsInOrderAndOnlyWhenTheyApply) {
  auto q = query_of(ContentType::Modpack);
  // The outer blanks and the tab are trimmed off, so the URL carries searchFilter=jei.
  q.query = "  jei \t";
  q.game_version = "1.20.1";
  q.loader = Loader::NeoForge;
  // Unescaped, the & would start a second classId parameter and the # would cut the URL off as a
  // fragment. Percent-encoded, the whole text stays inside the value of categoryId.
  q.category = "6&classId=1#x";
  q.sort = SearchSort::Newest;
  // The index is the caller's argument and goes in as given; here 40 does not come from q.page.
  // Comparing the whole string also fixes the order of the pairs.
  EXPECT_EQ(curseforge::search_request("http://h/v1", q, 40).url,
            "http://h/v1/mods/search?gameId=432&classId=4471&sortField=11&sortOrder=desc&index=40&pageSize=20&"
            "searchFilter=jei&gameVersion=1.20.1&modLoaderType=6&categoryId=6%26classId%3D1%23x");

  struct Case {
    ContentType type;
    std::string query;
    std::optional<std::string> version;
    std::optional<Loader> loader;
    std::optional<std::string> category;
    SearchSort sort;
    std::string tail;  // everything after pageSize
  };
  // A blank query, an empty version and an empty category count as not set and add no pair. A
  // loader is sent for mods, but dropped for the shader and the data pack, and Vanilla adds no
  // modLoaderType even for a mod. The space in "a b" becomes a plus sign.
  const std::vector<Case> cases{
      {ContentType::Shader, "   ", "", Loader::Fabric, "", SearchSort::Downloads, ""},
      {ContentType::Mod, "", std::nullopt, Loader::Vanilla, std::nullopt, SearchSort::Updated, ""},
      {ContentType::Mod, "a b", std::nullopt, Loader::Forge, std::nullopt, SearchSort::Relevance,
       "&searchFilter=a+b&modLoaderType=1"},
      {ContentType::Mod, "", std::nullopt, Loader::Fabric, std::nullopt, SearchSort::Relevance, "&modLoaderType=4"},
      {ContentType::Mod, "", std::nullopt, Loader::Quilt, std::nullopt, SearchSort::Relevance, "&modLoaderType=5"},
      {ContentType::DataPack, "", std::nullopt, Loader::Forge, "7", SearchSort::Relevance, "&categoryId=7"},
  };
  // Both maps are read with at(), which throws on a missing key, so a new case with another type
  // or sort needs its entry here as well.
  const std::map<ContentType, std::string> class_ids{{ContentType::Shader, "6552"}, {ContentType::Mod, "6"},
                                                     {ContentType::DataPack, "6945"}};
  const std::map<SearchSort, std::string> fields{
      {SearchSort::Relevance, "2"}, {SearchSort::Downloads, "6"}, {SearchSort::Updated, "3"}, {SearchSort::Newest, "11"}};
  for (const auto& c : cases) {
    auto cq = query_of(c.type);
    cq.query = c.query;
    cq.game_version = c.version;
    cq.loader = c.loader;
    cq.category = c.category;
    cq.sort = c.sort;
    EXPECT_EQ(curseforge::search_request("http://h", cq, 0).url,
              "http://h/mods/search?gameId=432&classId=" + class_ids.at(c.type) + "&sortField=" + fields.at(c.sort) +
                  "&sortOrder=desc&index=0&pageSize=20" + c.tail);
  }
  // These two types appear in none of the URLs above, so their class ids are checked directly.
  EXPECT_EQ(curseforge::class_id(ContentType::ResourcePack), 12u);
  EXPECT_EQ(curseforge::class_id(ContentType::Plugin), 5u);
}

// Each test gets its own state, pointed at a local mock host. home is declared before state
// because state is built from it, and members are destroyed in reverse order, so the folder
// outlives the state.
class CurseForgeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    state->endpoints.curseforge = host.base() + "/v1";
    // A distinctive value, so that tests can find it in the request header and search error texts
    // for it.
    state->config.curseforge_api_key = "secret-key";
  }
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::PlatformHost host;
};

TEST_F(CurseForgeSearch, MapsTheRealJeiReplyAndSendsTheKey) {
  host.answer("/v1/mods/search", 200, test::read_file(test::fixtures_dir() / "curseforge/mods_search_slug-jei.json"));
  auto r = curseforge::search_curseforge(*state, query_of(ContentType::Mod));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->hits.size(), 1u);
  // Comparing the dumped text fixes the names, order and format of the fields. The first piece
  // needs the delimiter x because the title ends in )" and would close a plain raw string early.
  EXPECT_EQ(r->hits[0].serialize().dump(),
            R"x({"platform":"curseforge","id":"238222","slug":"jei","title":"Just Enough Items (JEI)",)x"
            R"("description":"View Items and Recipes","author":"mezz",)"
            R"("iconUrl":"https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg",)"
            R"("downloads":242375841,"updated":"2023-07-14T22:23:01.923Z",)"
            R"("categories":["Map and Information","API and Library"],"projectType":"mod",)"
            R"("url":"https://www.curseforge.com/minecraft/mc-mods/jei"})");
  EXPECT_EQ(r->total, 1u);
  EXPECT_EQ(r->page_size, 20u);
  auto seen = host.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers["x-api-key"], "secret-key");
  EXPECT_EQ(seen[0].headers["Accept"], "application/json");
}

TEST_F(CurseForgeSearch, MapsEdgeValuesOfMods) {
  // The download counts cover a fraction, a negative number and one beyond 64 bits. They are cut
  // to 1234, raised to 0 and held at UINT64_MAX; a plain cast of the last two to an unsigned
  // integer would be undefined behaviour.
  host.answer("/v1/mods/search", 200,
              R"({"data":[)" + mod_json(1, R"(,"downloadCount":1234.9,"logo":{"thumbnailUrl":""},"authors":[])") + "," +
                  mod_json(2, R"(,"downloadCount":-5,"logo":{"thumbnailUrl":"data:image/png;base64,AA"},)"
                              R"("categories":[{"id":1,"name":"Magic"},{"id":2,"name":"Adventure","isClass":true}])") +
                  "," + mod_json(3, R"(,"downloadCount":1e30,"logo":null,"classId":6552)") + "," +
                  mod_json(4, R"x(,"links":{"websiteUrl":"javascript:alert(1)"},"classId":12)x") +
                  R"(],"pagination":{"totalCount":25000,"index":0}})");
  // Mod 2 carries no classId, so its project type can only come from the type asked for here.
  auto q = query_of(ContentType::Shader);
  q.page_size = 80;
  auto r = curseforge::search_curseforge(*state, q);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->hits.size(), 4u);
  // The host's 25000 is cut to the 10000 hits that paging can reach. A smaller total passes
  // unchanged, as the 37 at the end of this test shows.
  EXPECT_EQ(r->total, 10000u);
  EXPECT_EQ(r->page_size, 50u);
  EXPECT_EQ(r->hits[0].downloads, 1234u);
  EXPECT_EQ(r->hits[0].icon_url, std::nullopt);
  EXPECT_EQ(r->hits[0].author, "");
  EXPECT_EQ(r->hits[1].downloads, 0u);
  EXPECT_EQ(r->hits[1].icon_url, std::nullopt);
  // A category marked isClass stays among a mod's own categories, whereas the category list
  // further down leaves such entries out.
  EXPECT_EQ(r->hits[1].categories, (std::vector<std::string>{"Magic", "Adventure"}));
  EXPECT_EQ(r->hits[1].project_type, ContentType::Shader);
  EXPECT_EQ(r->hits[2].downloads, UINT64_MAX);
  EXPECT_EQ(r->hits[2].url, "https://www.curseforge.com/minecraft/shaders/m3");
  // A website link that is no http(s) address is not taken.
  EXPECT_EQ(r->hits[3].url.rfind("https://", 0), 0u) << r->hits[3].url;

  host.answer("/v1/mods/search", 200, R"({"data":[],"pagination":{"totalCount":37}})");
  EXPECT_EQ(curseforge::search_curseforge(*state, q)->total, 37u);
}

TEST_F(CurseForgeSearch, WithoutAKeyNothingIsSent) {
  state->config.curseforge_api_key.reset();
  // At 20 per page, page 5000 lies far past the last window. It gives the same Config error as
  // page 0, so the missing key is what gets reported in both cases.
  for (uint32_t page : {0u, 5000u}) {
    auto q = query_of(ContentType::Mod);
    q.page = page;
    auto r = curseforge::search_curseforge(*state, q);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
    EXPECT_NE(r.error().display().find("Kein CurseForge-API-Key konfiguriert."), std::string::npos);
  }
  EXPECT_TRUE(host.seen().empty());
}

TEST_F(CurseForgeSearch, APagePastTheWindowSendsTheLastWindow) {
  host.answer("/v1/mods/search", 200, R"({"data":[)" + mod_json(1) + R"(],"pagination":{"totalCount":20000}})");
  // Page 199 is the last window itself and the others lie beyond it, so all four requests must
  // carry index 9950.
  for (uint32_t page : {199u, 200u, 1000u, 4294967295u}) {
    auto q = query_of(ContentType::Mod);
    q.page_size = 50;
    q.page = page;
    auto r = curseforge::search_curseforge(*state, q);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->hits.size(), 1u);
    EXPECT_EQ(r->total, 10000u);
    // The result repeats the page the caller asked for, not the page 199 that was really fetched.
    EXPECT_EQ(r->page, page);
    EXPECT_EQ(r->page_size, 50u);
  }
  const auto seen = host.seen();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& request : seen) EXPECT_EQ(request.params.find("index")->second, "9950");
}

TEST_F(CurseForgeSearch, RefusedAndBrokenReplies) {
  struct Case {
    int status;
    std::string body;
    core::ErrorKind kind;
    // Only a part of the message has to match. An empty text is found in every message, so the
    // last case checks just the error kind.
    std::string text;
  };
  // A refused key counts as a Config error, while a reply of the wrong shape counts as Http. A
  // single mod without a name fails the whole search instead of being skipped, and a total of 1.5
  // is refused rather than rounded.
  const std::vector<Case> cases{
      {403, "{}", core::ErrorKind::Config, "CurseForge-Suche: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {401, "{}", core::ErrorKind::Config, "CurseForge-Suche: Zugriff verweigert (HTTP 401). Ist der API-Key gültig?"},
      {200, R"({"data":[]})", core::ErrorKind::Http, "missing field `pagination`"},
      {200, R"({"data":[],"pagination":{}})", core::ErrorKind::Http, "missing field `totalCount`"},
      {200, R"({"data":[{"id":1,"slug":"x"}],"pagination":{"totalCount":1}})", core::ErrorKind::Http, "missing field `name`"},
      {200, R"({"data":[],"pagination":{"totalCount":1.5}})", core::ErrorKind::Http, ""},
  };
  for (const auto& c : cases) {
    host.answer("/v1/mods/search", c.status, c.body);
    auto r = curseforge::search_curseforge(*state, query_of(ContentType::Mod));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.body;
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
    EXPECT_EQ(r.error().display().find("secret-key"), std::string::npos);
  }
}

// The key must never follow a redirect off its host.
TEST_F(CurseForgeSearch, TheKeyDoesNotFollowARedirectToAnotherHost) {
  test::PlatformHost other;
  // The target holds a well-formed reply, so a followed redirect would end in success and fail the
  // test instead of passing as some other error.
  other.answer("/stolen", 200, R"({"data":[],"pagination":{"totalCount":0}})");
  test::MockServer redirector;
  std::string to = other.base();
  // 127.0.0.1 and localhost are different origins.
  to.replace(to.find("127.0.0.1"), 9, "localhost");
  // The handler reads the address by reference, so it must be rewritten before the server starts.
  // localhost leads to the same listener, so a followed redirect would show up in other.seen().
  redirector.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(to + "/stolen"); });
  redirector.start();
  state->endpoints.curseforge = redirector.base() + "/v1";
  auto r = curseforge::search_curseforge(*state, query_of(ContentType::Mod));
  ASSERT_FALSE(r);
  EXPECT_TRUE(other.seen().empty());
  EXPECT_EQ(r.error().display().find("secret-key"), std::string::npos);
}

class CurseForgeCategories : public CurseForgeSearch {};

TEST_F(CurseForgeCategories, SkipsClassesKeepsOrderAndCachesPerClass) {
  // Only isClass true removes an entry; false, null and a missing field keep it. Id 0 is a valid
  // id, 4294967296 is 2^32 and needs more than 32 bits, and a missing slug becomes an empty
  // string.
  host.answer("/v1/categories", 200, R"({"data":[
    {"id":6,"name":"Mods","slug":"mc-mods","isClass":true},
    {"id":0,"name":"Zero","isClass":false},
    {"id":4294967296,"name":"Big","slug":"big","isClass":null},
    {"id":406,"name":"World Gen","slug":"world-gen"}]})");
  auto r = curseforge::fetch_curseforge_categories(*state, ContentType::Mod);
  ASSERT_TRUE(r) << r.error().display();
  const std::vector<curseforge::CategoryTriple> want{
      {"0", "Zero", ""}, {"4294967296", "Big", "big"}, {"406", "World Gen", "world-gen"}};
  EXPECT_EQ(*r, want);
  // Served from the cache; a data pack list is its own entry.
  EXPECT_EQ(*curseforge::fetch_curseforge_categories(*state, ContentType::Mod), want);
  ASSERT_TRUE(curseforge::fetch_curseforge_categories(*state, ContentType::DataPack));
  auto seen = host.seen();
  // Three calls make two requests, because the second one for mods was answered from the cache.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(test::raw_query(seen[0].target), "gameId=432&classId=6");
  EXPECT_EQ(test::raw_query(seen[1].target), "gameId=432&classId=6945");
  EXPECT_EQ(seen[0].headers["x-api-key"], "secret-key");
}

TEST_F(CurseForgeCategories, FailuresStoreNothing) {
  host.answer("/v1/categories", 200, R"({"data":[{"id":1,"slug":"x"}]})");
  auto r = curseforge::fetch_curseforge_categories(*state, ContentType::Mod);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find("missing field `name`"), std::string::npos);
  // The same class is asked for again, and getting the 403 text shows that the failed first call
  // was not served from the cache.
  host.answer("/v1/categories", 403, "{}");
  r = curseforge::fetch_curseforge_categories(*state, ContentType::Mod);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "CurseForge-Kategorien: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?");

  state->config.curseforge_api_key.reset();
  // Forgets the two earlier requests, so the empty list below speaks for the call without a key
  // alone.
  host.clear();
  r = curseforge::fetch_curseforge_categories(*state, ContentType::Shader);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  EXPECT_TRUE(host.seen().empty());
  // Checked after all three failures, so neither a broken reply, a refusal nor a missing key may
  // leave an entry behind.
  EXPECT_TRUE(state->api_cache.lock()->empty());
}

}  // namespace
}  // namespace qt
