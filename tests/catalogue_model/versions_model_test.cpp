/*
 * Checks the version model in memory: which loader names fit a chosen loader, which version is
 * picked as newest, how a version is written as JSON and how a filter is read from it. Input
 * variants sit in tables run through one loop, with the input printed on failure. The picking and
 * JSON tests build their records with a small helper that sets only id, date and type and leaves
 * the rest at its defaults.
 */
#include <gtest/gtest.h>

#include "catalogue_model/versions_model.hpp"

namespace qt::catalogue_model {
namespace {

ContentVersion v(std::string id, std::string date, std::string type) {
  ContentVersion c;
  c.id = std::move(id);
  c.date = std::move(date);
  c.version_type = std::move(type);
  return c;
}

// NeoForge also takes "forge" for the exact text "1.20.1" only: "1.20.10" merely begins with it
// and " 1.20.1" has a leading space, so both give "neoforge" alone. The lists are compared in
// order, so Quilt must name "quilt" before "fabric".
TEST(AcceptedLoaders, ByLoaderAndExactMinecraftVersion) {
  using L = state::Loader;
  using V = std::vector<std::string>;
  struct Case {
    L loader;
    std::string mc;
    V want;
  } cases[] = {
      {L::Vanilla, "1.20.1", {}},       {L::Vanilla, "", {}},
      {L::Fabric, "1.20.1", {"fabric"}}, {L::Quilt, "1.19", {"quilt", "fabric"}},
      {L::Forge, "1.20.1", {"forge"}},   {L::NeoForge, "1.20.1", {"neoforge", "forge"}},
      {L::NeoForge, "1.20.2", {"neoforge"}}, {L::NeoForge, "1.20.10", {"neoforge"}},
      {L::NeoForge, " 1.20.1", {"neoforge"}}, {L::NeoForge, "1.20", {"neoforge"}},
      {L::NeoForge, "", {"neoforge"}},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted_loaders(c.loader, c.mc), c.want) << c.mc;
}

TEST(PickNewestRelease, NewestReleaseElseNewest) {
  EXPECT_FALSE(pick_newest_release({}));
  // The beta is a month newer, yet the release wins; date decides only among releases.
  auto r = pick_newest_release({v("b", "2024-05-01T00:00:00Z", "beta"), v("r", "2024-04-01T00:00:00Z", "release")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "r");
  // With no release in the list, the newest version of any type is taken.
  r = pick_newest_release({v("a", "2024-01-02", "alpha"), v("b", "2024-01-03", "beta")});
  EXPECT_EQ(r->id, "b");
  // On equal dates the earlier list entry stays, so the order of the input matters.
  r = pick_newest_release({v("first", "2024-01-01", "release"), v("second", "2024-01-01", "release")});
  EXPECT_EQ(r->id, "first");
  // Byte order: a prefix sorts as the smaller text; "Release" is no release.
  r = pick_newest_release({v("short", "2024-01-01", "release"), v("long", "2024-01-01T10", "release"), v("cap", "2025", "Release")});
  // "2024-01-01" is a prefix of "2024-01-01T10", so "long" counts as newer than "short". "cap" has
  // the latest date but loses because its type is not exactly "release".
  EXPECT_EQ(r->id, "long");
}

TEST(ContentVersionJson, EveryKeyInOrderAbsentAsNull) {
  ContentVersion c = v("abc", "2024-01-01T00:00:00Z", "release");
  c.platform = state::Platform::Hangar;
  c.project_id = "p";
  c.name = "N \"q\"";
  c.version_number = "1.0";
  // The largest 64-bit unsigned value; going through a double or a signed number would change the
  // digits in the expected text.
  c.downloads = 18446744073709551615ull;
  EXPECT_EQ(core::json::dump(c.serialize()),
            R"({"platform":"hangar","id":"abc","projectId":"p","name":"N \"q\"","versionNumber":"1.0","versionType":"release",)"
            R"("date":"2024-01-01T00:00:00Z","downloads":18446744073709551615,"gameVersions":[],"loaders":[],"changelog":null,)"
            R"("changelogFormat":"markdown","file":null,"dependencies":[]})");
  c.changelog_format = TextFormat::Html;
  // A file without a direct url: url is written as null and externalUrl carries the address, so
  // readers have to expect either.
  c.file = ContentFile{std::nullopt, "a.jar", 3, "ab", std::nullopt, "https://x/download/1"};
  c.dependencies.push_back({"p2", std::nullopt, std::nullopt, DependencyKind::Incompatible});
  auto j = c.serialize();
  EXPECT_EQ(core::json::dump(j["file"]),
            R"({"url":null,"fileName":"a.jar","size":3,"sha1":"ab","sha256":null,"externalUrl":"https://x/download/1"})");
  EXPECT_EQ(core::json::dump(j["dependencies"]), R"([{"projectId":"p2","versionId":null,"name":null,"kind":"incompatible"}])");
  EXPECT_EQ(j["changelogFormat"], "html");
}

// A filter may come as an object or as an array in the order game version, loader. In the object,
// missing and null mean the same and unknown keys are skipped; the array needs exactly two
// entries, so one is "invalid length 1" and a third is "trailing characters".
TEST(VersionFilterRead, ObjectAndArrayForms) {
  struct Ok {
    std::string json;
    std::optional<std::string> game;
    std::optional<state::Loader> loader;
  } ok[] = {
      {"{}", std::nullopt, std::nullopt},
      {R"({"gameVersion":null,"loader":null})", std::nullopt, std::nullopt},
      {R"({"gameVersion":"1.20.1","loader":"neoforge","other":{}})", "1.20.1", state::Loader::NeoForge},
      {R"(["1.19.2","fabric"])", "1.19.2", state::Loader::Fabric},
      {R"([null,null])", std::nullopt, std::nullopt},
  };
  for (const auto& c : ok) {
    auto f = core::json::read_text_as<VersionFilter>(c.json);
    ASSERT_TRUE(f) << c.json << ": " << f.error().display();
    EXPECT_EQ(f->game_version, c.game) << c.json;
    EXPECT_EQ(f->loader, c.loader) << c.json;
  }
  struct Bad {
    std::string json, piece;
  } bad[] = {
      {R"({"loader":"Fabric"})", "unknown variant `Fabric`"},
      {R"({"loader":"fabric","loader":"quilt"})", "duplicate field `loader`"},
      {R"({"gameVersion":1})", "invalid type"},
      {R"(["1.20.1"])", "invalid length 1"},
      {R"(["1.20.1","fabric","x"])", "trailing characters"},
      {R"("1.20.1")", "invalid type"},
  };
  for (const auto& c : bad) {
    auto f = core::json::read_text_as<VersionFilter>(c.json);
    ASSERT_FALSE(f) << c.json;
    // Only a piece of the message is looked for, so the wording around it may change without
    // breaking this test.
    EXPECT_NE(f.error().msg.find(c.piece), std::string::npos) << f.error().msg;
  }
}

}  // namespace
}  // namespace qt::catalogue_model
