// The shared package's JSON form: written in its key order, read back in any
// order with unknown keys skipped, and the manifests that can't be read.
#include <gtest/gtest.h>

#include "content/share_package.hpp"

namespace qt::content {
namespace {

using nlohmann::json;

core::json::Expected<ShareManifest> read(const std::string& text) { return core::json::read_text_as<ShareManifest>(text); }

TEST(SharePackage, WritesItsKeysInOrderAndReadsThemBack) {
  SharePackage p;
  p.manifest.mc_version = "1.21.11";
  p.manifest.loader = state::Loader::Fabric;
  p.manifest.loader_version = "0.16.9";
  // Between them the two entries leave out each optional member once: the mod has no world, the
  // data pack no title. Both are written as null and not dropped, so an entry always has the same
  // six keys.
  p.manifest.content = {{state::Platform::Modrinth, "P7dR8mSH", "Xw3tQf9L", state::ContentType::Mod, "Fabric API", std::nullopt},
                        {state::Platform::CurseForge, "918273", "7123456", state::ContentType::DataPack, std::nullopt, "World 1"}};
  p.manifest.skipped = {"own.jar"};
  // The adjacent literals join into one line of JSON. Comparing text pins the key order, which a
  // comparison of parsed values would not notice. Without an archive, files is null and filesSize
  // 0.
  EXPECT_EQ(core::json::dump(p.serialize()),
            R"({"manifest":{"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":"0.16.9","content":[)"
            R"({"platform":"modrinth","projectId":"P7dR8mSH","versionId":"Xw3tQf9L","projectType":"mod","title":"Fabric API","world":null},)"
            R"({"platform":"curseforge","projectId":"918273","versionId":"7123456","projectType":"datapack","title":null,"world":"World 1"}],)"
            R"("skipped":["own.jar"]},"files":null,"filesSize":0})");

  auto back = read(core::json::dump(p.manifest.serialize()));
  ASSERT_TRUE(back) << back.error().display();
  // Writing the manifest that was read gives the same text, so a member lost on the way in shows
  // up here without comparing each field.
  EXPECT_EQ(core::json::dump(back->serialize()), core::json::dump(p.manifest.serialize()));

  // filesSize follows files: 0 whenever there is no text.
  p.files_size = 7;
  // files_size is 7 but there is no text yet, so 0 is written. Once files is set the 7 appears as
  // stored; it is not counted from the text, which has four characters.
  EXPECT_EQ(p.serialize()["filesSize"], 0);
  p.files = "AAAA";
  EXPECT_EQ(p.serialize()["filesSize"], 7);
}

TEST(SharePackage, ReadsAnyOrderAndLeavesOutWhatMayBeMissing) {
  // The keys stand in another order than the writer's, with an unknown one at each level. The
  // reader checks form and not sense: an empty game version, an empty version id and format 2 all
  // pass, so whoever uses the manifest has to check them.
  auto m = read(R"({"content":[{"world":null,"projectType":"datapack","versionId":"","projectId":"x","platform":"hangar","extra":1}],)"
                R"("loader":"vanilla","mcVersion":"","format":2,"name":"ignored"})");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->format, 2u);  // read; the import refuses it
  EXPECT_EQ(m->mc_version, "");
  EXPECT_FALSE(m->loader_version);
  EXPECT_TRUE(m->skipped.empty());
  ASSERT_EQ(m->content.size(), 1u);
  EXPECT_EQ(m->content[0].platform, state::Platform::Hangar);
  EXPECT_FALSE(m->content[0].title);
  EXPECT_FALSE(m->content[0].world);
  // A loaderVersion of null reads like an absent one, and an empty content list is valid. The
  // content key itself may not be missing, as the unreadable manifests below show.
  auto empty = read(R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","loaderVersion":null,"content":[]})");
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_TRUE(empty->content.empty());
}

TEST(SharePackage, UnreadableManifests) {
  const std::string ok_entry = R"({"platform":"modrinth","projectId":"a","versionId":"b","projectType":"mod"})";
  // Puts extra members behind content, just before the closing brace, so a case can add to an
  // otherwise readable manifest.
  const auto with = [&](const std::string& members) {
    return R"({"format":1,"mcVersion":"1.21.11","loader":"fabric","content":[)" + ok_entry + "]" + members + "}";
  };
  // The column is where the fault becomes certain: the last character of a bad value, or the
  // closing brace of the object that lacks a key. For "format":-1 that is column 12, for the
  // missing versionId the brace of the entry and not of the manifest. 4294967296 is one more than
  // a u32 holds. "skipped" may be absent but not null, unlike loaderVersion.
  const std::pair<std::string, std::string> cases[] = {
      {with(R"(,"skipped":null)"), "invalid type: null, expected a sequence at line 1 column 154"},
      {R"({"format":1.0,"mcVersion":"1","loader":"fabric","content":[]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
      {R"({"format":-1,"mcVersion":"1","loader":"fabric","content":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {R"({"format":4294967296,"mcVersion":"1","loader":"fabric","content":[]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"format":1,"mcVersion":"1","loader":"Fabric","content":[]})", "unknown variant `Fabric`, expected one of `vanilla`, `fabric`, `quilt`, `forge`, `neoforge` at line 1 column 45"},
      {R"({"format":1,"mcVersion":null,"loader":"fabric","content":[]})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"format":1,"loader":"fabric","content":[]})", "missing field `mcVersion` at line 1 column 43"},
      {R"({"format":1,"mcVersion":"1","loader":"fabric"})", "missing field `content` at line 1 column 46"},
      {R"({"format":1,"mcVersion":"1","loader":"fabric","content":[{"platform":"modrinth","projectId":"a","versionId":"b","projectType":"Mod"}]})",
       "unknown variant `Mod`, expected one of `modpack`, `mod`, `shader`, `resourcepack`, `datapack`, `plugin` at line 1 column 131"},
      {R"({"format":1,"mcVersion":"1","loader":"fabric","content":[{"platform":"modrinth","projectId":"a","projectType":"mod"}]})",
       "missing field `versionId` at line 1 column 116"},
  };
  for (const auto& [text, fault] : cases) {
    auto r = read(text);
    ASSERT_FALSE(r) << text;
    // The whole message is compared, position included, so a change to the reader's wording or to
    // where it reports a fault fails here.
    EXPECT_EQ(r.error().display(), fault) << text;
  }
}

}  // namespace
}  // namespace qt::content
