// The category lists of the content browser: Modrinth tags (cached,
// filtered, labelled, sorted), CurseForge categories sorted by name, and the
// fixed Hangar table.

#include "catalogue/categories.hpp"

#include <gtest/gtest.h>

#include "support/install_support.hpp"
#include "support/platform_host.hpp"

namespace qt {
namespace {

using catalogue::ContentCategory;
using catalogue_model::SearchPlatform;
using state::ContentType;

// The tag is split at each hyphen and the pieces are joined with spaces. Empty pieces are kept:
// "a--b" has an empty one in the middle and becomes "A  B" with two spaces, and "-x-" keeps a
// space at both ends. Upper-casing works on whole UTF-8 characters and may lengthen the text, as
// with ß to SS. Only the first character changes, so the last é of été stays small.
TEST(ModrinthTagLabel, UpperCasesTheFirstCharacterOfEachPiece) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"game-mechanics", "Game Mechanics"}, {"worldgen", "Worldgen"}, {"16x", "16x"},
      {"a--b", "A  B"},                     {"", ""},                 {"-x-", " X "},
      {"\xc3\x9f" "a", "SSa"},               // ß becomes two letters
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // été
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(catalogue::modrinth_tag_label(in), want) << in;
}

// The state is built from the temporary home, so home must stay declared before it. SetUp runs
// once all members exist, which is why it can already ask the host for its base address and point
// both platforms at it.
class ContentCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    state->endpoints.modrinth = host.base() + "/mr";
    state->endpoints.curseforge = host.base() + "/cf";
    state->config.curseforge_api_key = "k";
  }
  // Flattens each entry to "id=name", so one comparison covers ids, labels and order.
  static std::vector<std::string> names(const std::vector<ContentCategory>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id + "=" + c.name);
    return out;
  }
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::PlatformHost host;
};

constexpr std::string_view kTags = R"([
  {"name":"technology","project_type":"mod","header":"categories","icon":"<svg/>"},
  {"name":"adventure","project_type":"mod","header":"categories"},
  {"name":"16x","project_type":"mod","header":"categories"},
  {"name":"\u00e4rger","project_type":"mod","header":"categories"},
  {"name":"128x","project_type":"mod","header":"resolutions"},
  {"name":"adventure","project_type":"mod","header":"features"},
  {"name":"Zed","project_type":"mod","header":"x"},
  {"name":"realistic","project_type":"shader","header":"features"},
  {"name":"technology","project_type":"modpack","header":"categories"}])";

TEST_F(ContentCategories, ModrinthTagsFilteredSortedByBytesAndCachedForEveryType) {
  host.answer("/mr/tag/category", 200, std::string(kTags));
  auto mods = catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::Mod);
  ASSERT_TRUE(mods) << mods.error().display();
  // Sorted by the bytes of the label, not of the id: by id, "Zed" would come before "adventure",
  // since capitals have lower byte values. "Ärger" begins with the byte C3 and so lands after all
  // ASCII labels.
  EXPECT_EQ(names(*mods), (std::vector<std::string>{"16x=16x", "adventure=Adventure", "technology=Technology", "Zed=Zed",
                                                    "\xc3\xa4rger=\xc3\x84rger"}));
  EXPECT_EQ(mods->front().serialize().dump(), R"({"id":"16x","name":"16x"})");
  // "all", plugins and data packs get the mod list; other types their own, from the same cached reply.
  for (auto [platform, type] : {std::pair{catalogue_model::SearchPlatform::All, ContentType::Plugin},
                                std::pair{catalogue_model::SearchPlatform::Modrinth, ContentType::DataPack}})
    EXPECT_EQ(*catalogue::content_categories(*state, platform, type), *mods);
  EXPECT_EQ(names(*catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::Shader)),
            std::vector<std::string>{"realistic=Realistic"});
  // A type without tags of its own is a success with an empty list, not an error.
  EXPECT_TRUE(catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::ResourcePack)->empty());
  // Five calls for different types and platforms, one request: the cache must hold the reply
  // before it is filtered by type, or a later type would find the mod list.
  EXPECT_EQ(host.count("/mr/tag/category"), 1u);
}

// Neither an unreadable reply nor a 404 may be cached, otherwise the later calls would never see
// the new answers set on the host. An empty but valid list is a result like any other and is kept.
TEST_F(ContentCategories, ModrinthFailuresAndEmptyReplies) {
  host.answer("/mr/tag/category", 200, R"([{"name":"a","project_type":"mod"}])");
  auto bad = catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::Mod);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().display().find("missing field `header`"), std::string::npos) << bad.error().display();
  host.answer("/mr/tag/category", 404, "{}");
  bad = catalogue::content_categories(*state, catalogue_model::SearchPlatform::All, ContentType::Mod);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Modrinth-Kategorien nicht gefunden.");
  EXPECT_TRUE(state->api_cache.lock()->empty());

  host.answer("/mr/tag/category", 200, "[]");
  EXPECT_TRUE(catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::Mod)->empty());
  EXPECT_TRUE(catalogue::content_categories(*state, catalogue_model::SearchPlatform::Modrinth, ContentType::Mod)->empty());
  // The count is made up of the two failures and the first of the two empty lists.
  EXPECT_EQ(host.count("/mr/tag/category"), 3u);  // the empty list is cached
}

// Unlike the Modrinth tags, equal names are not merged, because they are different categories with
// different ids. The two called Magic keep the order of the reply, 1 before 2, so the sort has to
// be stable.
TEST_F(ContentCategories, CurseForgeSortedByNameKeepingEqualNames) {
  host.answer("/cf/categories", 200, R"({"data":[{"id":3,"name":"Tech"},{"id":1,"name":"Magic"},
    {"id":2,"name":"Magic","slug":"magic-2"},{"id":4,"name":"Adventure"}]})");
  auto r = catalogue::content_categories(*state, catalogue_model::SearchPlatform::CurseForge, ContentType::Mod);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(names(*r), (std::vector<std::string>{"4=Adventure", "1=Magic", "2=Magic", "3=Tech"}));

  // Without a key the call ends with a Config error.
  state->config.curseforge_api_key.reset();
  auto no_key = catalogue::content_categories(*state, catalogue_model::SearchPlatform::CurseForge, ContentType::Shader);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().kind(), core::ErrorKind::Config);
}

// The entries come in the order of the table, not sorted by label: "Sonstiges" stands last, after
// "Weltverwaltung".
TEST_F(ContentCategories, HangarIsTheFixedTableWithoutRequests) {
  auto r = catalogue::content_categories(*state, catalogue_model::SearchPlatform::Hangar, ContentType::Mod);
  ASSERT_TRUE(r);
  EXPECT_EQ(names(*r), (std::vector<std::string>{"admin_tools=Admin-Tools", "chat=Chat", "dev_tools=Entwickler-Tools",
                                                 "economy=Wirtschaft", "gameplay=Gameplay", "games=Spiele",
                                                 "protection=Schutz", "role_playing=Rollenspiel",
                                                 "world_management=Weltverwaltung", "misc=Sonstiges"}));
  EXPECT_TRUE(host.seen().empty());
}

}  // namespace
}  // namespace qt
