// content_search and content_categories called by name through the driver.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "support/driver_process.hpp"
#include "support/peak_memory.hpp"
#include "support/platform_host.hpp"
#include "support/temp_home.hpp"

namespace qt {
namespace {

TEST(ContentSearchCommands, SearchAndCategoriesByName) {
  test::TempHome home;
  test::PlatformHost host;
  host.answer("/mr/search", 200,
              R"({"hits":[{"project_id":"AANobbMI","slug":"sodium","title":"Sodium","icon_url":null}],"total_hits":1})");
  host.answer("/mr/tag/category", 200,
              R"([{"name":"game-mechanics","project_type":"mod","header":"categories"}])");
  auto file = home.root() / "endpoints.json";
  test::write_file(file, nlohmann::json{{"modrinth", host.base() + "/mr"}, {"curseforge", host.base() + "/cf"},
                                        {"hangar", host.base() + "/hg"}}
                             .dump());
  test::DriverProcess d(home.env(), {"--endpoints", file.string()});

  auto search = d.call("content_search", {{"query",
                                           {{"platform", "modrinth"},
                                            {"projectType", "mod"},
                                            {"query", "sod"},
                                            {"loader", nullptr},
                                            {"sort", "downloads"},
                                            {"page", 0},
                                            {"pageSize", 10}}}});
  ASSERT_TRUE(search.ok) << search.raw;
  // The answer line keeps the records' key order.
  EXPECT_NE(search.raw.find(
                R"({"hits":[{"platform":"modrinth","id":"AANobbMI","slug":"sodium","title":"Sodium","description":"",)"
            R"("author":"","iconUrl":null,"downloads":0,"updated":null,"categories":[],"projectType":"mod",)"
            R"("url":"https://modrinth.com/mod/sodium"}],"total":1,"page":0,"pageSize":10,"warnings":[]})"),
            std::string::npos)
      << search.raw;

  // Without a key configured, a CurseForge search answers the missing-key text.
  auto cf = d.call("content_search", {{"query",
                                       {{"platform", "curseforge"},
                                        {"projectType", "mod"},
                                        {"sort", "relevance"},
                                        {"page", 0},
                                        {"pageSize", 10}}}});
  ASSERT_FALSE(cf.ok);
  EXPECT_EQ(cf.value.get<std::string>().rfind("Kein CurseForge-API-Key konfiguriert.", 0), 0u) << cf.raw;

  auto bad = d.call("content_search", {{"query",
                                        {{"platform", "Modrinth"},
                                         {"projectType", "mod"},
                                         {"sort", "relevance"},
                                         {"page", 0},
                                         {"pageSize", 10}}}});
  ASSERT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("invalid args `query` for command `content_search`"), std::string::npos);

  auto cats = d.call("content_categories", {{"platform", "all"}, {"projectType", "plugin"}});
  ASSERT_TRUE(cats.ok) << cats.raw;
  EXPECT_EQ(cats.value.dump(), R"([{"id":"game-mechanics","name":"Game Mechanics"}])");
  auto hangar = d.call("content_categories", {{"platform", {{"hangar", nullptr}}}, {"projectType", "mod"}});
  ASSERT_TRUE(hangar.ok) << hangar.raw;
  EXPECT_EQ(hangar.value.size(), 10u);
  auto no_type = d.call("content_categories", {{"platform", "all"}});
  EXPECT_FALSE(no_type.ok);
  EXPECT_EQ(d.finish(), 0);

  for (const auto& s : host.seen()) EXPECT_EQ(s.path.rfind("/cf", 0), std::string::npos);
}

// A platform answering one search page with a reply of about 20 MB holding
// 260,000 hits: only the page asked for is turned into records and sent to
// the page, the total stays the platform's figure, and the driver's memory
// stays far below what building every hit would take.
TEST(ContentSearchCommands, AHugeReplyGivesOnlyThePageAskedFor) {
  constexpr uint64_t kMiB = 1 << 20;
  constexpr size_t kHits = 260'000;
  // A reply of `kHits` hits made by `hit`, between `head` and `tail`.
  auto reply = [&](std::string_view head, const std::function<std::string(size_t)>& hit, std::string_view tail) {
    std::string body(head);
    body.reserve(24 * kMiB);
    for (size_t i = 0; i < kHits; ++i) body += (i ? "," : "") + hit(i);
    body += tail;
    return body;
  };
  test::PlatformHost host;
  host.answer("/mr/search", 200, reply(R"({"hits":[)", [](size_t i) {
    return fmt::format(R"({{"project_id":"m{:06}","slug":"m{:06}","title":"Modrinth {:06}","author":"someone"}})", i, i, i);
  }, R"(],"total_hits":260000})"));
  host.answer("/cf/mods/search", 200, reply(R"({"data":[)", [](size_t i) {
    return fmt::format(R"({{"id":{},"name":"CurseForge {:06}","slug":"c{:06}","summary":"a mod"}})", i + 1, i, i);
  }, R"(],"pagination":{"index":0,"pageSize":20,"resultCount":260000,"totalCount":260000}})"));
  host.answer("/hg/projects", 200, reply(R"({"pagination":{"limit":20,"offset":0,"count":260000},"result":[)", [](size_t i) {
    return fmt::format(R"({{"name":"Hangar {:06}","namespace":{{"owner":"o","slug":"h{:06}"}},"stats":{{}},"category":"chat"}})", i, i);
  }, "]}"));
  for (const auto* path : {"/mr/search", "/cf/mods/search", "/hg/projects"}) {
    // The stand-in's reply really is of the size the attack used.
    ASSERT_TRUE(host.answer_size(path) > 18 * kMiB && host.answer_size(path) < 32 * kMiB) << path;
  }

  struct Case {
    std::string platform;
    std::string type;
    uint32_t page_size;
    std::vector<std::string> first_ids;  // the first hits of the page, in order
    uint64_t total;
  };
  const std::vector<Case> cases{
      {"modrinth", "mod", 20, {"m000000", "m000001"}, 260000},
      // CurseForge serves only the first 10000 hits of a search, and says so in the total.
      {"curseforge", "mod", 20, {"1", "2"}, 10000},
      {"hangar", "plugin", 20, {"h000000", "h000001"}, 260000},
      // Half a page from each side, merged alternately.
      {"all", "mod", 20, {"m000000", "1"}, 270000},
      {"modrinth", "mod", 1, {"m000000"}, 260000},
  };
  test::TempHome home;
  auto file = home.root() / "endpoints.json";
  test::write_file(file, nlohmann::json{{"modrinth", host.base() + "/mr"}, {"curseforge", host.base() + "/cf"},
                                        {"hangar", host.base() + "/hg"}}
                             .dump());
  auto env = home.env();
  env.push_back("QUARRYTIDE_CURSEFORGE_API_KEY=cf-key");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform + " " + std::to_string(c.page_size));
    // A driver of its own, so that its memory's high-water mark is this search's.
    test::DriverProcess d(env, {"--endpoints", file.string()});
    auto search = d.call("content_search", {{"query",
                                             {{"platform", c.platform},
                                              {"projectType", c.type},
                                              {"query", ""},
                                              {"sort", "relevance"},
                                              {"page", 0},
                                              {"pageSize", c.page_size}}}},
                         std::chrono::seconds(240));
    ASSERT_TRUE(search.ok) << search.raw.substr(0, 500);
    const auto& hits = search.value["hits"];
    EXPECT_EQ(hits.size(), c.page_size);
    for (size_t i = 0; i < c.first_ids.size() && i < hits.size(); ++i) EXPECT_EQ(hits[i]["id"], c.first_ids[i]) << i;
    EXPECT_EQ(search.value["total"], c.total);
    EXPECT_EQ(search.value["warnings"], nlohmann::json::array());
    // What reaches the page is one page, not the reply's 58 MB of hits.
    EXPECT_LT(search.raw.size(), 64u << 10);
    const uint64_t peak_kib = test::peak_memory_kib(d.pid());
    EXPECT_GT(peak_kib, 0u);
    if (test::kMemoryMeasurable) {
      EXPECT_LT(peak_kib * 1024, 256 * kMiB);
    }
    ::testing::Test::RecordProperty(c.platform + "_" + std::to_string(c.page_size) + "_driver_peak_kib", std::to_string(peak_kib));
    ::testing::Test::RecordProperty(c.platform + "_" + std::to_string(c.page_size) + "_answer_bytes", std::to_string(search.raw.size()));
    EXPECT_EQ(d.finish(), 0);
  }
}

}  // namespace
}  // namespace qt
