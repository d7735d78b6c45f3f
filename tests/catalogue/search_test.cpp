// The content search: category keys and their CurseForge match, the Hangar
// search, and the search over all with its merge and warnings.

#include "catalogue/search.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/install_support.hpp"
#include "support/platform_host.hpp"
#include "support/search_support.hpp"

namespace qt {
namespace {

using catalogue_model::SearchHit;
using catalogue_model::SearchPlatform;
using catalogue_model::SearchQuery;
using catalogue_model::SearchResult;
using catalogue_model::SearchSort;
using state::ContentType;

// Each pair is a raw category text and the key expected for it. Letters and digits of any script
// survive, lower-cased, while spaces, hyphens and punctuation vanish, so "World-Gen" and "world
// gen" would share the key "worldgen". A text made only of punctuation gives an empty key, which
// callers have to treat as no key at all.
TEST(NormalizeCategoryKey, KeepsLettersAndDigitsInLowerCase) {
  // Several literals are split in two because a hex escape in C++ takes every hex digit that
  // follows it. Joined, the c of "code" would be read as part of the byte before it.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Armor, Tools & Weapons", "armortoolsweapons"},
      {"World-Gen", "worldgen"},
      {"\xc3\x9cn\xc3\xaf" "code 2", "\xc3\xbcn\xc3\xaf" "code2"},  // Ünïcode 2
      {"!?-- &.", ""},
      {"", ""},
      {"J.E.I.", "jei"},
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},              // İ lower-cases to two characters
      {"Stra\xc3\x9f" "e\xc2\xb2", "stra\xc3\x9f" "e\xc2\xb2"},  // ß stays, ² is numeric
      {"\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1"},
      {"a\xff" "b", "ab"},  // bytes that are no UTF-8 are dropped
  };
  // The raw input is printed on failure, since two rows expect the same empty key and could not be
  // told apart by the result.
  for (const auto& [in, want] : cases) EXPECT_EQ(catalogue::normalize_category_key(in), want) << in;
}

// The match runs in two passes over the list: equal keys first, then keys that merely start with
// the wanted one. With a single pass, "magic" would stop at category 1, whose slug "magicstuff"
// begins with it, and never reach the exact category 2.
TEST(CurseForgeCategoryMatch, ExactMatchFirstThenPrefixes) {
  using T = curseforge::CategoryTriple;
  // Each triple is id, name, slug, and the order of the list is part of the test. "Magic Stuff"
  // stands before "Magic" so that the exact pass has an earlier prefix to beat, and "ma" then
  // shows the same list being resolved by position.
  const std::vector<T> list{{"1", "Magic Stuff", "magicstuff"},   {"2", "Magic", "magic"},
                            {"3", "API and Library", "api-library"}, {"4", "Performance", "performance"},
                            {"5", "Adventure and RPG", "adventure"}, {"6", "Storage", "storage-things"}};
  // An empty id means that no category may be chosen. The caller then leaves CurseForge out of the
  // search instead of sending it unfiltered.
  struct Case {
    std::string category;
    std::optional<std::string> id;
  };
  for (const auto& c : std::vector<Case>{
           {"magic", "2"},           // exact name beats an earlier slug prefix
           {"library", "3"},         // translated to "apiandlibrary", matched by name
           {"Library", std::nullopt},  // not translated: looked for as "library", no prefix of anything
           {"optimization", "4"},    // translated to "performance"
           {"adventure", "5"},       // "adventureandrpg" matches the name
           {"stor", "6"},            // a prefix of the slug
           {"ma", "1"},              // the first prefix in list order
           {"unknown", std::nullopt},
           // No letters or digits: not a prefix of everything.
           {"--", std::nullopt},
           {"", std::nullopt}}) {
    // The category goes in as the user's filter holds it. The translation looks at the exact
    // spelling, before any lower-casing, which is why "library" finds id 3 and "Library" finds
    // nothing.
    EXPECT_EQ(catalogue::match_curseforge_category(c.category, list), c.id) << c.category;
  }
  // Slug before name within one category, name before slug in the exact pass.
  EXPECT_EQ(catalogue::match_curseforge_category("xy", {{"1", "xya", "other"}, {"2", "zzz", "xyb"}}), "1");
  // Category 1 equals "xy" by its slug and category 2 by its name, and the answer is 1. Both
  // fields of a category are compared before the next category is looked at, so the list position
  // decides, not the field.
  EXPECT_EQ(catalogue::match_curseforge_category("xy", {{"1", "other", "xy"}, {"2", "xy", "z"}}), "1");
}

// The rows pin the whole query string, including the order of its parameters. Text, version and
// category are left out when absent or empty, and a text of blanks counts as empty after trimming.
TEST(HangarSearchRequest, PairsByQuery) {
  struct Case {
    uint32_t page_size, page;
    std::string text;
    catalogue_model::SearchSort sort;
    std::optional<std::string> version, category;
    std::string query;
  };
  // The page size is brought into 1 to 25 before the offset is computed from it: 0 becomes 1, so
  // page 3 starts at 3, and 40 becomes 25, so page 2 starts at 50 and not at 80. Relevance sends
  // no sort when there is a text to rank by, and falls back to downloads when there is none. A
  // game version brings platform=PAPER with it.
  const std::vector<Case> cases{
      {0, 3, "", catalogue_model::SearchSort::Relevance, std::nullopt, std::nullopt, "limit=1&offset=3&sort=-downloads"},
      {40, 2, "  ", catalogue_model::SearchSort::Relevance, "", "", "limit=25&offset=50&sort=-downloads"},
      {10, 0, " chat plugin ", catalogue_model::SearchSort::Relevance, std::nullopt, std::nullopt, "limit=10&offset=0&query=chat+plugin"},
      {10, 0, "x", catalogue_model::SearchSort::Downloads, "1.20.1", "chat", "limit=10&offset=0&query=x&sort=-downloads&version=1.20.1&platform=PAPER&category=chat"},
      {10, 0, "", catalogue_model::SearchSort::Updated, std::nullopt, "a&b=c", "limit=10&offset=0&sort=-updated&category=a%26b%3Dc"},
      {10, 0, "", catalogue_model::SearchSort::Newest, std::nullopt, std::nullopt, "limit=10&offset=0&sort=-newest"},
      // 25 × (2^32 − 1) does not wrap.
      {25, 4294967295u, "", catalogue_model::SearchSort::Newest, std::nullopt, std::nullopt, "limit=25&offset=107374182375&sort=-newest"},
  };
  for (const auto& c : cases) {
    auto q = test::search_query(catalogue_model::SearchPlatform::Hangar, ContentType::Mod);
    q.page_size = c.page_size;
    q.page = c.page;
    q.query = c.text;
    q.sort = c.sort;
    q.game_version = c.version;
    q.category = c.category;
    // The loader is set for every row although no expected query mentions it: a loader picked for
    // mods must not narrow a plugin search.
    q.loader = state::Loader::Fabric;
    EXPECT_EQ(catalogue::hangar_search_request("http://h/api/v1", q).url, "http://h/api/v1/projects?" + c.query);
  }
}

// One local host plays all three platforms, told apart by the first path segment. The home is
// declared before the state because the state is built from it, and members are initialised in the
// order they are declared.
class ContentSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    state->endpoints.modrinth = host.base() + "/mr";
    state->endpoints.curseforge = host.base() + "/cf";
    state->endpoints.hangar = host.base() + "/hg";
    // CurseForge is searched only with a key configured, so the default gives it one. Tests for
    // the missing key reset it again.
    state->config.curseforge_api_key = "k";
  }
  // Builds a Modrinth reply with the ids mr0, mr1 and so on. The titles are pasted into the JSON
  // unescaped, so they must hold no quote or backslash. The total is free of the number of titles,
  // which lets a short list pose as one page of a large result.
  static std::string mr_hits(const std::vector<std::string>& titles, uint64_t total) {
    std::string out = R"({"hits":[)";
    for (size_t i = 0; i < titles.size(); ++i)
      out += std::string(i ? "," : "") + R"({"project_id":"mr)" + std::to_string(i) + R"(","title":")" + titles[i] + "\"}";
    return out + R"(],"total_hits":)" + std::to_string(total) + "}";
  }
  // The CurseForge counterpart of mr_hits, with numeric ids from 1. All hits share one slug, so a
  // merge that compared slugs instead of titles would drop hits that the tests expect to see.
  static std::string cf_hits(const std::vector<std::string>& titles, uint64_t total) {
    std::string out = R"({"data":[)";
    for (size_t i = 0; i < titles.size(); ++i)
      out += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i + 1) + R"(,"slug":"s","name":")" + titles[i] + "\"}";
    return out + R"(],"pagination":{"totalCount":)" + std::to_string(total) + "}}";
  }
  // Puts the platform in front of each title, so that one comparison checks the order of the hits
  // and also which side's copy of a repeated title was kept.
  static std::vector<std::string> titles(const catalogue_model::SearchResult& r) {
    std::vector<std::string> out;
    for (const auto& h : r.hits) out.push_back(std::string(state::name_of(h.platform)) + ":" + h.title);
    return out;
  }
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::PlatformHost host;
};

// Projects from Hangar come out as plugins even though the query asks for mods.
TEST_F(ContentSearch, HangarMapsProjectsAsPlugins) {
  // The second project has an owner and a slug with slashes and lacks most optional fields, and
  // the third has an avatar address that is not http. Neither may make the page fail.
  host.answer("/hg/projects", 200, R"({"pagination":{"count":42,"limit":25,"offset":0},"result":[
    {"name":"FancyGlow","namespace":{"owner":"Oliver","slug":"FancyGlow"},"stats":{"downloads":77,"stars":3},
     "category":"world_management","description":"Glow","lastUpdated":"2024-02-02","avatarUrl":"https://hangar.papermc.io/a.webp"},
    {"name":"Bare","namespace":{"owner":"a/b","slug":"../c"},"stats":{},"category":"Chat","avatarUrl":""},
    {"name":"Bad link","namespace":{"owner":"o","slug":"s"},"stats":{},"category":"misc","avatarUrl":"ftp://x/y"}]})");
  auto r = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::Hangar, ContentType::Mod));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->total, 42u);
  // The reply says limit 25, yet 20 is reported: the page size comes from the query and not from
  // what the platform claims.
  EXPECT_EQ(r->page_size, 20u);
  ASSERT_EQ(r->hits.size(), 3u);
  // The serialized text is compared as a whole, which fixes field names and field order along with
  // the values. The slug serves as id and as slug, and the category arrives as its German label.
  EXPECT_EQ(r->hits[0].serialize().dump(),
            R"({"platform":"hangar","id":"FancyGlow","slug":"FancyGlow","title":"FancyGlow","description":"Glow",)"
            R"("author":"Oliver","iconUrl":"https://hangar.papermc.io/a.webp","downloads":77,"updated":"2024-02-02",)"
            R"("categories":["Weltverwaltung"],"projectType":"plugin","url":"https://hangar.papermc.io/Oliver/FancyGlow"})");
  EXPECT_EQ(r->hits[1].categories, std::vector<std::string>{"Chat"});
  // Owner and slug are encoded separately, so each stays one path segment. The slug "../c" becomes
  // "..%2Fc" and cannot climb to another page of the site.
  EXPECT_EQ(r->hits[1].url, "https://hangar.papermc.io/a%2Fb/..%2Fc");
  EXPECT_EQ(r->hits[1].updated, std::nullopt);
  // An empty or non-web avatar address is no link.
  EXPECT_EQ(r->hits[1].icon_url, std::nullopt);
  EXPECT_EQ(r->hits[2].icon_url, std::nullopt);

  // A later answer for the same path replaces the earlier one. The search now has to report the
  // failure instead of an empty page.
  host.answer("/hg/projects", 404, "{}");
  auto missing = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::Hangar));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Hangar-Suche nicht gefunden.");
}

// A reply listing more than the page sent is cut to the page before its items
// are read: the ones after it (here broken ones) never become records, and
// the total stays the platform's. A list key written with escapes is cut too.
TEST_F(ContentSearch, EachPlatformGivesAtMostThePageSent) {
  // The third item has neither id nor title. Reading it would fail the whole reply, so success
  // with a page of two proves that the cut comes before the items are read.
  const std::string mr = R"({"project_id":"a","title":"A"},{"project_id":"b","title":"B"},{"broken":1},{"project_id":"d","title":"D"})";
  const std::string cf = R"({"id":1,"slug":"a","name":"A"},{"id":2,"slug":"b","name":"B"},{"id":"three"})";
  // The third entry here is an array where an object belongs, broken in another way than the items
  // of the other two platforms.
  const std::string hg = R"({"name":"A","namespace":{"owner":"o","slug":"a"},"stats":{},"category":"chat"},)"
                         R"({"name":"B","namespace":{"owner":"o","slug":"b"},"stats":{},"category":"chat"},[])";
  struct Case {
    catalogue_model::SearchPlatform platform;
    std::string path, body;
  };
  // Modrinth appears twice, with the total after the list and before it. Cutting the list must
  // leave the rest of the reply readable in both orders.
  const std::vector<Case> cases{
      {catalogue_model::SearchPlatform::Modrinth, "/mr/search", R"({"hits":[)" + mr + R"(],"total_hits":99})"},
      {catalogue_model::SearchPlatform::Modrinth, "/mr/search", R"({"total_hits":99,"hits":[)" + mr + "]}"},
      {catalogue_model::SearchPlatform::CurseForge, "/cf/mods/search", R"({"data":[)" + cf + R"(],"pagination":{"totalCount":99}})"},
      {catalogue_model::SearchPlatform::Hangar, "/hg/projects", R"({"pagination":{"count":99},"result":[)" + hg + "]}"},
  };
  for (const auto& c : cases) {
    host.answer(c.path, 200, c.body);
    auto q = test::search_query(c.platform);
    q.page_size = 2;
    auto r = catalogue::search_content(*state, q);
    ASSERT_TRUE(r) << c.body << ": " << r.error().display();
    ASSERT_EQ(r->hits.size(), 2u) << c.body;
    EXPECT_EQ(r->hits[0].title, "A");
    EXPECT_EQ(r->hits[1].title, "B");
    // 99 is the platform's own count. Were it replaced by the number of hits kept, paging would
    // end after the first page.
    EXPECT_EQ(r->total, 99u);
    EXPECT_EQ(r->page_size, 2u);
  }
}

// A page of 11 is halved to 5 for each side, and the page size reported is twice that half, 10.
TEST_F(ContentSearch, AllAsksHalfPagesAndMergesAlternatelyWithoutRepeatedTitles) {
  host.answer("/mr/search", 200, mr_hits({"Sodium", "JEI", "Lithium", "Sodium!", "Extra"}, 500));
  host.answer("/cf/mods/search", 200, cf_hits({"sodium", "J.E.I.", "Create"}, 25000));
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  q.page_size = 11;
  q.page = 2;
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r) << r.error().display();
  // The sides take turns, Modrinth first, and a title is dropped when its normalized key was
  // already taken. CurseForge's "sodium" falls to "Sodium", "J.E.I." to "JEI", and Modrinth's own
  // "Sodium!" to its first hit, so repeats within one side go as well.
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:Sodium", "modrinth:JEI", "modrinth:Lithium", "curseforge:Create",
                                                  "modrinth:Extra"}));
  // CurseForge's 25000 count only as 10000, the depth to which its results can be paged, and
  // Modrinth adds 500. The titles dropped as repeats are not subtracted.
  EXPECT_EQ(r->total, 10500u);
  EXPECT_EQ(r->page, 2u);
  EXPECT_EQ(r->page_size, 10u);
  EXPECT_TRUE(r->warnings.empty());
  for (const auto& s : host.seen()) {
    if (s.path == "/mr/search") {
      EXPECT_EQ(s.params.find("limit")->second, "5");
    } else {
      EXPECT_EQ(s.params.find("pageSize")->second, "5");
    }
  }
  // One request to each side is all: the places freed by repeated titles are not filled from a
  // further page.
  EXPECT_EQ(host.count("/mr/search"), 1u);
  EXPECT_EQ(host.count("/cf/mods/search"), 1u);
}

TEST_F(ContentSearch, AllKeepsTitlesWithoutLettersOrDigits) {
  host.answer("/mr/search", 200, mr_hits({"!!!", "???", "Ok"}, 3));
  host.answer("/cf/mods/search", 200, cf_hits({"...", "ok"}, 2));
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  // Each side gives 2 hits. Modrinth's third one, "Ok", is cut off before the merge, which is why
  // CurseForge's "ok" is no repeat and stays.
  q.page_size = 4;
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:!!!", "curseforge:...", "modrinth:???", "curseforge:ok"}));
  EXPECT_EQ(r->page_size, 4u);
  // A page of one still asks each side for one hit, and takes one from each.
  q.page_size = 1;
  auto one = catalogue::search_content(*state, q);
  ASSERT_TRUE(one);
  EXPECT_EQ(titles(*one), (std::vector<std::string>{"modrinth:!!!", "curseforge:..."}));
  // Half of 1 would be 0 and is raised to 1. The size reported is therefore 2, more than was asked
  // for.
  EXPECT_EQ(one->page_size, 2u);
}

// The merge drops repeats first and sorts afterwards. The other way round, CurseForge's "sodium"
// with 99999 downloads would lead the list and push out Modrinth's entry with 900.
TEST_F(ContentSearch, AllByDownloadsIsOneListByDownloads) {
  // Lithium, Iris and CurseForge's Create all have 50 downloads, so their order shows whether the
  // sort is stable.
  host.answer("/mr/search", 200, R"({"hits":[{"project_id":"m1","title":"Sodium","downloads":900},
    {"project_id":"m2","title":"Lithium","downloads":50},{"project_id":"m3","title":"Iris","downloads":50}],"total_hits":3})");
  host.answer("/cf/mods/search", 200, R"({"data":[{"id":1,"slug":"a","name":"JEI","downloadCount":4000},
    {"id":2,"slug":"b","name":"sodium","downloadCount":99999},{"id":3,"slug":"c","name":"Create","downloadCount":50}],
    "pagination":{"totalCount":3}})");
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  q.sort = catalogue_model::SearchSort::Downloads;
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r) << r.error().display();
  // A repeated title still goes as in the alternation (CurseForge's "sodium"); equal counts
  // keep the alternating order.
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"curseforge:JEI", "modrinth:Sodium", "modrinth:Lithium", "modrinth:Iris",
                                                  "curseforge:Create"}));
  // Every other sort keeps the alternation.
  for (auto sort : {catalogue_model::SearchSort::Relevance, catalogue_model::SearchSort::Updated, catalogue_model::SearchSort::Newest}) {
    q.sort = sort;
    r = catalogue::search_content(*state, q);
    ASSERT_TRUE(r) << r.error().display();
    // The downloads in the replies are unchanged, so a sort applied by mistake would move JEI with
    // its 4000 to the front.
    EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:Sodium", "curseforge:JEI", "modrinth:Lithium", "modrinth:Iris",
                                                    "curseforge:Create"}));
  }
}

// The plain sum of the totals would wrap round to 3, and it is held at the largest value instead.
// Warnings passed in by the caller come before those of the two results.
TEST(SearchMerge, TotalsSaturateAndSideWarningsFollow) {
  catalogue_model::SearchResult a, b;
  a.total = UINT64_MAX - 1;
  b.total = 5;
  a.warnings = {"a"};
  b.warnings = {"b"};
  auto r = catalogue::merge_search_results(a, b, {"first"}, 0, 2);
  EXPECT_EQ(r.total, UINT64_MAX);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"first", "a", "b"}));
}

TEST_F(ContentSearch, AllTranslatesTheCategoryForCurseForge) {
  // The entry marked as a class has no slug, and the list must stay readable all the same.
  host.answer("/cf/categories", 200, R"({"data":[{"id":5,"name":"Mods","isClass":true},
    {"id":421,"name":"API and Library","slug":"api-library"},{"id":406,"name":"World Gen","slug":"world-gen"}]})");
  host.answer("/mr/search", 200, mr_hits({"A"}, 1));
  host.answer("/cf/mods/search", 200, cf_hits({"B"}, 1));
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  q.category = "library";
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:A", "curseforge:B"}));
  for (const auto& s : host.seen()) {
    if (s.path == "/cf/mods/search") {
      // "library" is translated to "apiandlibrary", which equals the normalized name "API and
      // Library", so its id 421 is sent.
      EXPECT_EQ(s.params.find("categoryId")->second, "421");
    } else if (s.path == "/mr/search") {
      // Modrinth gets the category untranslated, because the filter's values are its own category
      // names.
      EXPECT_NE(s.params.find("facets")->second.find("categories:library"), std::string::npos);
    }
  }
  // A category without a CurseForge match: Modrinth only, with the note.
  host.clear();
  // Clearing the host drops the record of requests but keeps its answers. The capital letter
  // prevents the translation, and "library" begins neither a name nor a slug in the list.
  q.category = "Library";
  r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(titles(*r), std::vector<std::string>{"modrinth:A"});
  // The total counts Modrinth alone. Adding CurseForge's would promise pages that this filter
  // cannot fill.
  EXPECT_EQ(r->total, 1u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{std::string(catalogue::kNoCurseForgeCategory)});
  EXPECT_EQ(host.count("/cf/mods/search"), 0u);
  EXPECT_EQ(host.count("/cf/categories"), 0u);  // served from the cache

  // An empty category filters neither side and is not looked up.
  host.clear();
  // With the cache left in place, a needless category lookup would be served from it and go
  // unnoticed. Emptying it makes the count of 0 below mean something.
  state->api_cache.lock()->clear();
  q.category = "";
  r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r);
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:A", "curseforge:B"}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(host.count("/cf/categories"), 0u);
  for (const auto& s : host.seen()) EXPECT_EQ(s.params.count("categoryId"), 0u);
}

// Without a key the combined search still succeeds with Modrinth's half.
TEST_F(ContentSearch, AllWithoutAKeySearchesModrinthAndWarns) {
  state->config.curseforge_api_key.reset();
  host.answer("/mr/search", 200, mr_hits({"A", "B"}, 2));
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  // The category would normally need a lookup at CurseForge first. The key is checked before that,
  // so no such request goes out and the note about a missing category is not added to the warning.
  q.category = "library";
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(titles(*r), (std::vector<std::string>{"modrinth:A", "modrinth:B"}));
  ASSERT_EQ(r->warnings.size(), 1u);
  // rfind with position 0 tests for a prefix. Just the beginning is fixed, and the rest of the
  // text may change.
  EXPECT_EQ(r->warnings[0].rfind("CurseForge: Kein CurseForge-API-Key konfiguriert.", 0), 0u) << r->warnings[0];
  for (const auto& s : host.seen()) EXPECT_EQ(s.path.rfind("/cf", 0), std::string::npos) << s.path;

  // A CurseForge-only search answers the missing-key text and sends nothing.
  host.clear();
  auto cf_only = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::CurseForge));
  ASSERT_FALSE(cf_only);
  EXPECT_EQ(cf_only.error().kind(), core::ErrorKind::Config);
  // With CurseForge as the sole platform there is no other half to fall back on, so the missing
  // key becomes the error itself.
  EXPECT_TRUE(host.seen().empty());
}

// One failing side leaves the other side's hits in place and puts its own error text, led by the
// platform name, into the warnings. The search as a whole fails only when neither side has a
// result.
TEST_F(ContentSearch, AllTurnsAFailingSideIntoAWarning) {
  host.answer("/mr/search", 500, "{}");
  host.answer("/cf/mods/search", 200, cf_hits({"C"}, 4));
  auto r = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::All));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(titles(*r), std::vector<std::string>{"curseforge:C"});
  // The failed side adds nothing to the total.
  EXPECT_EQ(r->total, 4u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"Modrinth: Download fehlgeschlagen: Modrinth-Suche: HTTP 500"});

  host.answer("/mr/search", 200, mr_hits({"M"}, 1));
  host.answer("/cf/mods/search", 403, "{}");
  r = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::All));
  ASSERT_TRUE(r);
  EXPECT_EQ(titles(*r), std::vector<std::string>{"modrinth:M"});
  EXPECT_EQ(r->warnings, std::vector<std::string>{
                             "CurseForge: CurseForge-Suche: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"});

  // Both fail: the search fails with both lines.
  host.answer("/mr/search", 404, "{}");
  // CurseForge still answers 403 from the step before, so now both sides fail.
  r = catalogue::search_content(*state, test::search_query(catalogue_model::SearchPlatform::All));
  ASSERT_FALSE(r);
  // The combined error has the kind Download even though the single causes were of other kinds.
  // Its payload has one line for each side, Modrinth first.
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Download);
  EXPECT_EQ(r.error().payload(),
            "Modrinth: Modrinth-Suche nicht gefunden.\n"
            "CurseForge: CurseForge-Suche: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?");

  // Modrinth fails and CurseForge has no matching category.
  host.answer("/cf/categories", 200, R"({"data":[]})");
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  q.category = "magic";
  r = catalogue::search_content(*state, q);
  ASSERT_FALSE(r);
  // The note that is a mere warning while Modrinth succeeds becomes the second line of the error
  // here, since nothing is left to show.
  EXPECT_EQ(r.error().payload(), "Modrinth: Modrinth-Suche nicht gefunden.\n" + std::string(catalogue::kNoCurseForgeCategory));
}

// Past CurseForge's window its half is its last window again.
TEST_F(ContentSearch, AllPastTheCurseForgeWindowAsksForItsLastWindow) {
  host.answer("/mr/search", 200, mr_hits({"Deep"}, 100000));
  host.answer("/cf/mods/search", 200, cf_hits({"Repeated"}, 100000));
  auto q = test::search_query(catalogue_model::SearchPlatform::All);
  q.page_size = 100;  // 50 each
  q.page = 200;       // CurseForge index 10000: past its window
  // The deep page is no error and gives no empty half: Modrinth goes on paging while CurseForge
  // repeats hits.
  auto r = catalogue::search_content(*state, q);
  ASSERT_TRUE(r);
  auto got = titles(*r);
  // Sorting makes the comparison independent of which side leads the alternation, which is not the
  // point here.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"curseforge:Repeated", "modrinth:Deep"}));
  // The position is corrected before sending. A request past the window followed by a second try
  // would count 2.
  EXPECT_EQ(host.count("/cf/mods/search"), 1u);
}

}  // namespace
}  // namespace qt
