// Modrinth projects as references, many at once and one, against a loopback
// Modrinth answering the recorded several-projects reply and replies shaped
// like it.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "modrinth/refs.hpp"
#include "support/instances_support.hpp"
#include "support/platform_mock.hpp"

namespace qt::modrinth {
namespace {

using catalogue_model::ProjectRef;

// Slug and title are derived from the id, so a page address ending in s-a shows that the slug was
// used and not the id. The default icon is JSON null, and team stands for a key the reference has
// no field for.
nlohmann::json meta(const std::string& id, nlohmann::json icon = nullptr) {
  return {{"id", id}, {"slug", "s-" + id}, {"title", "T " + id}, {"icon_url", icon}, {"project_type", "mod"}, {"team", "x"}};
}

// Echoes one project per requested id, except ids starting with "gone".
test::PlatformMock::Reply echo(const test::PlatformMock::Seen& s) {
  auto it = s.params.find("ids");
  if (it == s.params.end()) return {400, ""};
  // The query value arrives decoded, so it can be parsed as JSON as it is.
  auto ids = nlohmann::json::parse(it->second);
  nlohmann::json out = nlohmann::json::array();
  for (auto& id : ids)
    if (!id.get<std::string>().starts_with("gone")) out.push_back(meta(id.get<std::string>()));
  return {200, out.dump()};
}

class ModrinthRefs : public test::PlatformStateTest {
 protected:
  // One inner list per request, in the order sent. The ids parameter is read unchecked, so use
  // this only when each recorded request carries one.
  std::vector<std::vector<std::string>> requested_chunks() {
    std::vector<std::vector<std::string>> out;
    for (auto& s : mock.seen()) out.push_back(nlohmann::json::parse(s.params.find("ids")->second).get<std::vector<std::string>>());
    return out;
  }
};

TEST_F(ModrinthRefs, RecordedReplyGivesTitleIconAndPage) {
  mock.on("/modrinth/v2/projects", test::read_file(test::fixtures_dir() / "modrinth/projects_bulk_lithium.json"));
  auto r = fetch_modrinth_project_refs(*state, {"gvQqBUqZ", "notThere"});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u) << "an id Modrinth does not return is absent, no error";
  const ProjectRef& lithium = r->at("gvQqBUqZ");
  EXPECT_EQ(lithium.title, "Lithium");
  EXPECT_EQ(lithium.url, "https://modrinth.com/mod/lithium");
  EXPECT_EQ(lithium.icon_url, "https://cdn.modrinth.com/data/gvQqBUqZ/bcc8686c13af0143adf4285d741256af824f70b7_96.webp");
  auto seen = mock.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The JSON text travels as one form-encoded query value, compact.
  EXPECT_EQ(seen[0].target, "/modrinth/v2/projects?ids=%5B%22gvQqBUqZ%22%2C%22notThere%22%5D");
}

TEST_F(ModrinthRefs, IdsGoInChunksOfAHundredInOrder) {
  mock.on("/modrinth/v2/projects", echo);
  std::vector<std::string> ids;
  // 250 ids split into p0 to p99, p100 to p199 and p200 to p249; the sizes and edge ids checked
  // below follow from that.
  for (int i = 0; i < 250; ++i) ids.push_back("p" + std::to_string(i));
  auto r = fetch_modrinth_project_refs(*state, ids);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 250u);
  auto chunks = requested_chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 100u);
  EXPECT_EQ(chunks[1].size(), 100u);
  EXPECT_EQ(chunks[2].size(), 50u);
  EXPECT_EQ(chunks[0].front(), "p0");
  EXPECT_EQ(chunks[1].front(), "p100");
  EXPECT_EQ(chunks[2].back(), "p249");

  auto none = fetch_modrinth_project_refs(*state, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(mock.seen().size(), 3u) << "an empty list sends nothing";
}

TEST_F(ModrinthRefs, AFailingChunkFailsTheWholeLookup) {
  int calls = 0;
  // The counter picks the second chunk for the 429. The first hundred projects have already
  // arrived by then, yet the caller gets only the error, not a partial map.
  mock.on("/modrinth/v2/projects", [&calls](const test::PlatformMock::Seen& s) -> test::PlatformMock::Reply {
    if (++calls == 2) return {429, ""};
    return echo(s);
  });
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back("p" + std::to_string(i));
  auto r = fetch_modrinth_project_refs(*state, ids);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Download fehlgeschlagen: Modrinth-Projekte: zu viele Anfragen – bitte kurz warten und erneut versuchen.");
  EXPECT_EQ(mock.seen().size(), 2u) << "the third chunk is not sent";
}

TEST_F(ModrinthRefs, ElementsOfTheReply) {
  // Five objects in braces form a JSON array, since none of them is a key and value pair. The last
  // two share the id d and differ in their icon, which tells the entry that was kept.
  nlohmann::json reply = {meta("a", ""), meta("b", nullptr), meta("c", "ftp://icons/c"), meta("d", "https://icons/d"),
                          meta("d", "https://icons/d2")};
  // Here b tests an icon key that is missing; a null one already passes in the replies built by
  // echo.
  reply[1].erase("icon_url");
  mock.on("/modrinth/v2/projects", reply.dump());
  auto r = fetch_modrinth_project_refs(*state, {"a", "b", "c", "d"});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->at("a").icon_url, std::nullopt);
  EXPECT_EQ(r->at("b").icon_url, std::nullopt);
  EXPECT_EQ(r->at("c").icon_url, std::nullopt) << "only http(s) icons pass";
  EXPECT_EQ(r->at("d").icon_url, "https://icons/d2") << "a repeated id keeps the later entry";
  EXPECT_EQ(r->at("a").url, "https://modrinth.com/mod/s-a");

  // Each of the four keys is required: dropping any one fails the lookup, and the text names that
  // key. The mock is new per round, so the state talks to one that knows just this reply.
  for (const char* key : {"id", "slug", "title", "project_type"}) {
    nlohmann::json broken = {meta("a")};
    broken[0].erase(key);
    test::PlatformMock m;
    point_at(m);
    m.on("/modrinth/v2/projects", broken.dump());
    auto f = fetch_modrinth_project_refs(*state, {"a"});
    ASSERT_FALSE(f) << key;
    EXPECT_EQ(f.error().kind(), core::ErrorKind::Http) << key;
    EXPECT_NE(f.error().display().find(std::string("missing field `") + key + "`"), std::string::npos) << f.error().display();
  }
}

TEST_F(ModrinthRefs, OneProjectAsReference) {
  mock.on("/modrinth/v2/project/example", R"({"slug":"example","title":"Example","icon_url":"","project_type":"mod","id":"X"})");
  // Both id and project_type are missing here. Only the start of the error text is checked, so the
  // test leaves open which of them is reported.
  mock.on("/modrinth/v2/project/nokind", R"({"slug":"nokind","title":"N"})");
  auto r = fetch_modrinth_project_ref(*state, "example");
  ASSERT_TRUE(r) << r.error().display();
  // Compares title, icon and page address at once; the empty icon_url has become no icon.
  EXPECT_EQ(*r, (ProjectRef{"Example", std::nullopt, "https://modrinth.com/mod/example"}));

  auto broken = fetch_modrinth_project_ref(*state, "nokind");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("Netzwerkfehler: ")) << broken.error().display();

  // No reply is registered for this path, so it ends as not found. Unlike a bare .., this id can
  // be sent: with its slashes encoded it stays one segment.
  auto missing = fetch_modrinth_project_ref(*state, "a/../b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Modrinth-Projekt nicht gefunden.");
  EXPECT_EQ(mock.seen().back().target, "/modrinth/v2/project/a%2F..%2Fb");
}

}  // namespace
}  // namespace qt::modrinth
