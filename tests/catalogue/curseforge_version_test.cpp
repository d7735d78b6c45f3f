/*
 * Checks how a CurseForge file record becomes the catalogue's own version record. One test parses
 * a stored answer and compares the complete JSON of the result; the others start from a small
 * hand-built record, change the fields of interest and convert it again. Passing the record as an
 * lvalue leaves it usable for the next conversion, so one record can serve a whole table of cases.
 */
#include <gtest/gtest.h>

#include "catalogue/curseforge_version.hpp"
#include "curseforge/records.hpp"
#include "support/temp_home.hpp"

namespace qt::catalogue {
namespace {

// Leaves hashes, tags, dependencies and the download address unset, so a test sees the effect of
// just what it adds.
curseforge::File base_file() {
  curseforge::File f;
  f.id = 4434385;
  f.mod_id = 238222;
  f.display_name = "JEI 10.2";
  f.file_name = "jei.jar";
  f.release_type = 1;
  f.file_date = "2023-03-12T20:32:39.963Z";
  return f;
}

TEST(CurseForgeVersion, RealFileMaps) {
  auto f = core::json::read_text_as<curseforge::Data<curseforge::File>>(
      test::read_file(test::fixtures_dir() / "curseforge/mod_238222_file_4434385.json"));
  ASSERT_TRUE(f);
  auto v = version_from_curseforge_file(std::move(f->data), "https://www.curseforge.com/minecraft/mc-mods/jei");
  // Comparing the dumped text also fixes the key order and that missing values appear as null
  // instead of being left out.
  EXPECT_EQ(core::json::dump(v.serialize()),
            R"({"platform":"curseforge","id":"4434385","projectId":"238222","name":"jei-1.18.2-forge-10.2.1.1003.jar",)"
            R"("versionNumber":"jei-1.18.2-forge-10.2.1.1003.jar","versionType":"beta","date":"2023-03-12T20:32:39.963Z",)"
            R"("downloads":4426,"gameVersions":["1.18.2"],"loaders":["forge"],"changelog":null,"changelogFormat":"html",)"
            R"("file":{"url":"{{request.baseUrl}}/files/jei-1.18.2-forge-10.2.1.1003.jar","fileName":"jei-1.18.2-forge-10.2.1.1003.jar",)"
            R"("size":1085200,"sha1":"8e5f67196cb3f51d878442a70039030998e514c5","sha256":null,"externalUrl":null},"dependencies":[]})");
}

TEST(CurseForgeVersion, TagsSplitIntoLoadersAndGameVersions) {
  auto f = base_file();
  // Tags are matched without regard to case and keep their input order: "FABRIC" ends as "fabric",
  // and "1.20.1" stays before "1.20". "Client", "LiteLoader" and "Java 17" land in neither list.
  f.game_versions = {"1.20.1", "Forge", "NeoForge", "Client", "Server", "1.20", "Quilt", "LiteLoader", "FABRIC", "", "Java 17"};
  auto v = version_from_curseforge_file(std::move(f), "p");
  EXPECT_EQ(v.game_versions, (std::vector<std::string>{"1.20.1", "1.20"}));
  EXPECT_EQ(v.loaders, (std::vector<std::string>{"forge", "neoforge", "quilt", "fabric"}));
}

TEST(CurseForgeVersion, HashesTypesCountsAndDependencies) {
  auto f = base_file();
  f.hashes = {{"ABCDEF", 2}};
  EXPECT_FALSE(version_from_curseforge_file(f, "p").file->sha1);
  // The first hash of kind 1 wins and is lower-cased; the later "other" does not replace it.
  f.hashes = {{"md5", 2}, {"8E5F67196CB3F51D", 1}, {"other", 1}};
  EXPECT_EQ(version_from_curseforge_file(f, "p").file->sha1, "8e5f67196cb3f51d");

  // Values other than 1 and 2 fall to "alpha", so 0 and 255 still give a version.
  struct TypeCase {
    uint8_t release;
    std::string type;
  } types[] = {{1, "release"}, {2, "beta"}, {3, "alpha"}, {0, "alpha"}, {255, "alpha"}};
  for (const auto& c : types) {
    f.release_type = c.release;
    EXPECT_EQ(version_from_curseforge_file(f, "p").version_type, c.type);
  }
  // Converting a double outside the range of uint64_t is undefined, so the limits must be applied
  // before the cast. 18446744073709551616.0 is 2^64, the first value too large.
  struct CountCase {
    double count;
    uint64_t want;
  } counts[] = {{-5, 0}, {12.9, 12}, {std::nan(""), 0}, {1e30, UINT64_MAX}, {18446744073709551616.0, UINT64_MAX}, {0, 0}};
  for (const auto& c : counts) {
    f.download_count = c.count;
    EXPECT_EQ(version_from_curseforge_file(f, "p").downloads, c.want) << c.count;
  }
  f.dependencies.clear();
  // The project number carries the relation, so a swapped entry shows: relation 3 becomes project
  // "1003" with kind Required.
  for (uint8_t r = 0; r <= 8; ++r) f.dependencies.push_back({1000u + r, r});
  auto v = version_from_curseforge_file(f, "p");
  const catalogue_model::DependencyKind want[] = {catalogue_model::DependencyKind::Optional, catalogue_model::DependencyKind::Embedded,     catalogue_model::DependencyKind::Optional,
                                 catalogue_model::DependencyKind::Required, catalogue_model::DependencyKind::Optional,     catalogue_model::DependencyKind::Incompatible,
                                 catalogue_model::DependencyKind::Embedded, catalogue_model::DependencyKind::Optional,     catalogue_model::DependencyKind::Optional};
  ASSERT_EQ(v.dependencies.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(v.dependencies[i].kind, want[i]) << i;
    EXPECT_EQ(v.dependencies[i].project_id, std::to_string(1000 + i));
    EXPECT_FALSE(v.dependencies[i].version_id || v.dependencies[i].name);
  }
}

TEST(CurseForgeVersion, WithoutDownloadAddressThePageOffersIt) {
  auto f = base_file();
  f.mod_id = 0;
  auto v = version_from_curseforge_file(f, "https://www.curseforge.com/minecraft/mc-mods/jei");
  ASSERT_TRUE(v.file);
  EXPECT_FALSE(v.file->url);
  EXPECT_EQ(v.file->external_url, "https://www.curseforge.com/minecraft/mc-mods/jei/download/4434385");
  EXPECT_EQ(v.project_id, "0");
  // Once the address is set it is passed on as it stands, and the page link is dropped.
  f.download_url = "";
  v = version_from_curseforge_file(f, "x");
  EXPECT_EQ(v.file->url, "");
  EXPECT_FALSE(v.file->external_url);
}

}  // namespace
}  // namespace qt::catalogue
