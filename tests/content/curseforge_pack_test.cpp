// The CurseForge pack manifest: the real manifest of a published pack, the
// loader it asks for, where each project class goes, stored names, and the
// file step's lookups in bulk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/blocked.hpp"
#include "content/curseforge_pack.hpp"
#include "instances/records.hpp"
#include "support/install_support.hpp"
#include "support/pack_writer.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(CurseForgeManifest, ReadsTheRealManifestOfAPublishedPack) {
  // Read from a published manifest on disk, so field names and number sizes are those real packs
  // carry, not ones the test writer made up.
  auto m = read_curseforge_manifest(test::read_file(test::fixtures_dir() / "curseforge/modpack_manifest_omnifactory-1.2.2.json"));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->name, "Omnifactory");
  EXPECT_EQ(m->version, "1.2.2");
  EXPECT_EQ(m->overrides, "overrides");
  EXPECT_EQ(m->files.size(), 153u);
  EXPECT_EQ(m->files[0].project_id, 310812u);
  EXPECT_EQ(m->files[0].file_id, 2783832u);
  EXPECT_TRUE(m->files[0].required);
  // The target is derived from the manifest alone, with no lookup. The loader version comes out
  // without its loader name, and the instance name joins pack name and version: "Omnifactory" and
  // "1.2.2" give "Omnifactory 1.2.2".
  auto target = curseforge_pack_target(*m);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->mc_version, "1.12.2");
  EXPECT_EQ(target->loader, state::Loader::Forge);
  EXPECT_EQ(target->loader_version, "14.23.5.2847");
  EXPECT_EQ(target->name, "Omnifactory 1.2.2");
}

TEST(CurseForgeManifest, FaultsAndDefaults) {
  EXPECT_THAT(read_curseforge_manifest(R"({"name":"x"})").error().display(), testing::HasSubstr("missing field `minecraft`"));
  // Ids are unsigned, so a projectID of -1 must fail the whole read instead of wrapping to a huge
  // id.
  EXPECT_THAT(read_curseforge_manifest(R"({"name":"x","minecraft":{"version":"1"},"files":[{"projectID":-1,"fileID":1}]})")
                  .error()
                  .display(),
              testing::StartsWith("Ungültiges JSON: "));
  // A file entry that doesn't say whether it is required counts as required. A missing overrides
  // folder stays empty rather than getting a default name, and a manifest without loaders means
  // Vanilla.
  auto m = read_curseforge_manifest(R"({"name":"x","minecraft":{"version":"1.20.1"},"files":[{"projectID":1,"fileID":2}]})");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->files[0].required);
  EXPECT_EQ(m->overrides, std::nullopt);
  EXPECT_EQ(curseforge_pack_target(*m)->loader, state::Loader::Vanilla);
}

TEST(CurseForgeManifest, LoaderChoice) {
  // One row: the loader ids with their flags as the manifest lists them, then the loader and
  // version expected from them.
  struct Case {
    std::vector<std::pair<std::string, bool>> loaders;
    state::Loader loader;
    std::optional<std::string> version;
  };
  // A flagged loader wins over an earlier unflagged one, but a lone unflagged entry is still used.
  // The id splits at the hyphen, so "neoforge-21.1.77" gives NeoForge and "21.1.77"; "fabric" has
  // no version part and falls back to Vanilla, as does an empty list.
  for (const auto& c : std::vector<Case>{{{{"forge-1.0", false}, {"fabric-0.16.9", true}}, state::Loader::Fabric, "0.16.9"},
                                         {{{"neoforge-21.1.77", false}}, state::Loader::NeoForge, "21.1.77"},
                                         {{{"fabric", true}}, state::Loader::Vanilla, std::nullopt},
                                         {{}, state::Loader::Vanilla, std::nullopt}}) {
    test::CfPackSpec spec;
    spec.loaders = c.loaders;
    auto target = curseforge_pack_target(*read_curseforge_manifest(test::curseforge_manifest_json(spec)));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->loader, c.loader);
    EXPECT_EQ(target->loader_version, c.version);
  }
  // A well-formed id with an unknown loader name is an error, not a fallback to Vanilla.
  test::CfPackSpec lite;
  lite.loaders = {{"liteloader-1.0", true}};
  EXPECT_EQ(curseforge_pack_target(*read_curseforge_manifest(test::curseforge_manifest_json(lite))).error().display(),
            "Unbekannter Mod-Loader: liteloader");
}

TEST(CurseForgeManifest, PlacesByClassAndKeepsOnlyTheBareName) {
  EXPECT_EQ(placement_for_class(6552).folder, "shaderpacks");
  EXPECT_EQ(placement_for_class(12).folder, "resourcepacks");
  // Type and folder are separate answers: a data pack keeps its own type yet is placed in "mods",
  // the same folder a file without a class gets.
  EXPECT_EQ(placement_for_class(6945).type, state::ContentType::DataPack);
  EXPECT_EQ(placement_for_class(6945).folder, "mods");
  EXPECT_EQ(placement_for_class(5).type, state::ContentType::Plugin);
  EXPECT_EQ(placement_for_class(4471).type, state::ContentType::Modpack);
  EXPECT_EQ(placement_for_class(6).type, state::ContentType::Mod);
  EXPECT_EQ(placement_for_class(std::nullopt).folder, "mods");

  EXPECT_EQ(curseforge_stored_name("sub/dir/x.jar", 1), "x.jar");
  // Backslashes count as separators too, on every platform, so a Windows-style path can't climb
  // out of the target folder.
  EXPECT_EQ(curseforge_stored_name("..\\..\\evil.jar", 1), "evil.jar");
  // When the last part is empty, is "..", or holds a colon, nothing of the name is kept and the
  // file id stands in: 789 becomes "789.jar".
  for (const auto* odd : {"", "a/..", "..", "dir/", "C:", "a/b:c"}) EXPECT_EQ(curseforge_stored_name(odd, 789), "789.jar") << odd;
}

TEST(CurseForgePackFiles, LooksUpInChunksAndCountsWithheldFilesWithoutAHandle) {
  test::TempHome home;
  auto state = test::make_state(home);
  test::PackHost host;
  state->endpoints.curseforge = host.base() + "/cf";
  state->config.curseforge_api_key = "k";
  test::RecordingSink sink;
  download::ProgressReporter reporter(sink, "inst");

  test::CfPackSpec spec;
  json files = json::array();
  for (uint64_t i = 1; i <= 1200; ++i) {
    // The 1200 files share seven projects: file 1 belongs to project 2, file 7 to project 1. Just
    // files 1 and 2 get a record in the bulk answer.
    spec.files.push_back({i % 7 + 1, i});
    if (i <= 2) files.push_back(test::curseforge_file_json(i, i % 7 + 1, "f" + std::to_string(i) + ".jar", "x", std::nullopt));
  }
  host.set_json("POST /cf/mods/files", {{"data", files}});
  // No project record comes back at all, and the install must still succeed.
  host.set_json("POST /cf/mods", {{"data", json::array()}});
  const fs::path archive = home.root() / "cf.zip";
  test::write_file(archive, test::make_curseforge_pack(spec));
  auto manifest = read_curseforge_manifest(test::curseforge_manifest_json(spec));
  ASSERT_TRUE(manifest);
  state::Instance inst;
  inst.id = "inst";
  inst.name = "Inst";

  auto r = install_curseforge_pack_files(*state, nullptr, archive, reporter, inst, *manifest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->blocked, 2u);
  // The 1198 files the bulk answer leaves out each end as a warning and don't fail the install.
  EXPECT_EQ(r->warnings.size(), 1198u);
  // With a null handle the withheld files are counted in the result but not entered in the shared
  // blocked list.
  EXPECT_TRUE(blocked_list_snapshot(*state).empty());

  std::vector<size_t> chunk_sizes;
  for (const auto& body : host.post_bodies("/cf/mods/files")) chunk_sizes.push_back(json::parse(body)["fileIds"].size());
  EXPECT_EQ(chunk_sizes, (std::vector<size_t>{500, 500, 200}));
  // Project ids are sent once each, in ascending order and in a single request, however many files
  // share them.
  EXPECT_EQ(host.post_bodies("/cf/mods"), std::vector<std::string>{R"({"modIds":[1,2,3,4,5,6,7]})"});
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Modpack-Liste abrufen", "Modpack-Dateien herunterladen",
                                                     "Konfiguration entpacken"}));
}

}  // namespace
}  // namespace qt::content
