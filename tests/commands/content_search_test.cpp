// content_search and content_categories called by name through the driver.

#include <gtest/gtest.h>

#include "support/driver_process.hpp"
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

}  // namespace
}  // namespace qt
