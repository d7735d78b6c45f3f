// Many CurseForge mods at once against a loopback CurseForge answering the
// recorded mods (JEI, Goblin Traders) and replies shaped like them.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "curseforge/mod_batch.hpp"
#include "support/instances_support.hpp"
#include "support/platform_mock.hpp"

namespace qt::curseforge {
namespace {

// Takes the mod out of the data envelope, so that several can be put into one reply.
nlohmann::json recorded_mod(const char* file) {
  return nlohmann::json::parse(test::read_file(test::fixtures_dir() / "curseforge" / file))["data"];
}

// Answers one small mod per requested id.
test::PlatformMock::Reply echo(const test::PlatformMock::Seen& s) {
  // Set up as an array from the start; a default value would stay null if no ID were asked for.
  nlohmann::json data = nlohmann::json::array();
  const auto request = nlohmann::json::parse(s.body);
  for (auto& id : request["modIds"])
    data.push_back({{"id", id}, {"name", "Mod " + id.dump()}, {"slug", "mod-" + id.dump()}});
  return {200, nlohmann::json{{"data", data}}.dump()};
}

// The base class supplies the state, the mock server, the key and point_at, which the tests use
// directly.
class CurseForgeMods : public test::PlatformStateTest {};

TEST_F(CurseForgeMods, RecordedModsComeBackWholeByTheirIds) {
  // Both inner values are objects, so nlohmann::json reads the inner braces as an array of two
  // mods and the outer ones as an object.
  nlohmann::json reply = {{"data", {recorded_mod("mod_238222_jei.json"), recorded_mod("mod_667389_goblintraders-fabric.json")}},
                          {"pagination", nullptr}};
  mock.on("/cf/v1/mods", reply.dump());
  // ID 1 is asked for but is not in the reply.
  auto r = fetch_curseforge_mods(*state, {238222, 667389, 1});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 2u) << "a mod CurseForge does not return is absent, no error";
  EXPECT_EQ(r->at(238222).name, "Just Enough Items (JEI)");
  EXPECT_EQ(r->at(667389).slug, "goblintraders-fabric");

  auto seen = mock.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The whole list goes out in one body, in the caller's order.
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), (nlohmann::json{{"modIds", {238222, 667389, 1}}}));
  EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen[0].headers.find("x-api-key")->second, kApiKey);
  EXPECT_EQ(seen[0].headers.find("Accept")->second, "application/json");
}

// 1001 IDs need three requests: two full ones and one with the single ID left over. The first IDs
// 1, 501 and 1001 show that no ID is skipped or sent twice at the seams.
TEST_F(CurseForgeMods, IdsGoInChunksOfFiveHundredInOrder) {
  mock.on("/cf/v1/mods", echo);
  std::vector<uint64_t> ids;
  for (uint64_t i = 1; i <= 1001; ++i) ids.push_back(i);
  auto r = fetch_curseforge_mods(*state, ids);
  ASSERT_TRUE(r) << r.error().display();
  // The replies are merged into one map, so the caller does not notice the chunks.
  EXPECT_EQ(r->size(), 1001u);
  std::vector<size_t> sizes;
  std::vector<uint64_t> firsts;
  for (auto& s : mock.seen()) {
    auto chunk = nlohmann::json::parse(s.body)["modIds"];
    sizes.push_back(chunk.size());
    firsts.push_back(chunk.front().get<uint64_t>());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 1}));
  EXPECT_EQ(firsts, (std::vector<uint64_t>{1, 501, 1001}));
}

TEST_F(CurseForgeMods, WithoutAKeyNothingIsSentUnlessThereIsNothingToAsk) {
  mock.on("/cf/v1/mods", echo);
  state->config.curseforge_api_key.reset();
  // An empty list succeeds even without a key, so the lookup has to deal with it before it asks
  // for the key.
  auto empty = fetch_curseforge_mods(*state, {});
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_TRUE(empty->empty());
  auto r = fetch_curseforge_mods(*state, {1, 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  EXPECT_TRUE(r.error().display().starts_with("Kein CurseForge-API-Key konfiguriert.")) << r.error().display();
  // Covers both calls: the empty one had nothing to send, the other was refused first.
  EXPECT_TRUE(mock.seen().empty());
}

TEST_F(CurseForgeMods, FailuresEndTheLookup) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // Besides the statuses there are two replies with status 200 that must fail in decoding: a mod
  // without its slug, and an object with the data key twice, which a lenient parser would accept.
  const Case cases[] = {
      {401, "", "CurseForge-Projekte: Zugriff verweigert (HTTP 401). Ist der API-Key gültig?"},
      {404, "", "CurseForge-Projekte nicht gefunden."},
      {503, "", "Download fehlgeschlagen: CurseForge-Projekte: HTTP 503"},
      {200, R"({"data":[{"id":1,"name":"no slug"}]})", "Netzwerkfehler: "},
      {200, R"({"data":[],"data":[]})", "Netzwerkfehler: "},
  };
  for (const auto& c : cases) {
    // Every case gets its own server, so no reply is left over from the case before. The state has
    // to be pointed at it before the fetch.
    test::PlatformMock m;
    point_at(m);
    m.on("/cf/v1/mods", c.body, c.status);
    auto r = fetch_curseforge_mods(*state, {1});
    ASSERT_FALSE(r) << c.body;
    // The decoding cases give only the start of the text, as the detail after it is not fixed
    // here.
    EXPECT_TRUE(r.error().display().starts_with(c.text)) << r.error().display();
    EXPECT_EQ(r.error().display().find(kApiKey), std::string::npos);
  }
}

TEST_F(CurseForgeMods, TheKeyFollowsNoRedirectToAnotherHost) {
  test::PlatformMock elsewhere;
  // The target would answer properly, so a redirect that was followed would show up as a success.
  elsewhere.on("/steal/mods", echo);
  // Another port of the same address is another origin.
  mock.on("/cf/v1/mods", [&](const test::PlatformMock::Seen&) { return test::PlatformMock::Reply{302, "", elsewhere.base() + "/steal/mods"}; });
  auto r = fetch_curseforge_mods(*state, {1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(r.error().display().find(kApiKey), std::string::npos) << r.error().display();
  // Not even a request without the key may arrive.
  EXPECT_TRUE(elsewhere.seen().empty());
}

}  // namespace
}  // namespace qt::curseforge
