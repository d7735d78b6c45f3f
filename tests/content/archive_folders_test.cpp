// Archives whose names imply far more folders than they weigh, through each
// path that unpacks a stranger's archive into an instance: an instance
// export, a modpack's overrides and a shared package's configuration. Every
// folder counts a block before anything is written, and names deeper than
// real archives nest are never written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "content/modpack_import.hpp"
#include "content/share_import.hpp"
#include "content/zip_subtree.hpp"
#include "core/base64.hpp"
#include "core/folder_tally.hpp"
#include "instances/export.hpp"
#include "instances/import.hpp"
#include "runtime/tasks.hpp"
#include "state/instance_store.hpp"
#include "support/install_support.hpp"
#include "support/pack_writer.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr std::string_view kInstanceManifest =
    R"({"name":"Folders","mcVersion":"1.21.11","loader":"vanilla","loaderVersion":null,"memoryMinMb":1024,)"
    R"("memoryMaxMb":2048,"jvmArgs":""})";

// Whether a step succeeded, its value dropped.
template <typename T>
core::Status outcome(core::Result<T> r) {
  if (!r) return core::fail(std::move(r).error());
  return {};
}

// `count` folder entries below `top`, each the top of a chain of distinct
// folders reaching `depth` folders down from the archive's root.
std::vector<test::RawEntry> folder_chains(const std::string& top, size_t count, size_t depth) {
  const size_t top_depth = static_cast<size_t>(std::count(top.begin(), top.end(), '/'));
  std::vector<test::RawEntry> out;
  for (size_t i = 0; i < count; ++i) {
    std::string name = top + fmt::format("{}/", i);
    for (size_t d = top_depth + 1; d < depth; ++d) name += "a/";
    out.push_back({name, ""});
  }
  return out;
}

class ArchiveFolders : public ::testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, sink, pool};
  // Whatever an import would fetch after its archive is unpacked, it asks here and gets nothing.
  test::PackHost host;

  void SetUp() override {
    for (auto name : {"mojangMeta", "mojangResources", "mojangLibraries", "msLogin", "xboxUserAuth", "xsts",
                      "minecraftServices", "mojangApi", "sessionServer", "textures", "modrinth", "modrinthCdn",
                      "curseforge", "hangar", "adoptium", "fabricMeta", "fabricMaven", "quiltMeta", "quiltMaven",
                      "forgeFiles", "forgeMaven", "neoforgeMaven"})
      *state->endpoints.entry(name) = host.base();
  }

  std::vector<state::Instance> instances() {
    auto db = state->db.lock();
    return *state::list_instances(*db, state->data_dir);
  }
  // The folders below `dir`, counted without end: what the attack made.
  static size_t folders_below(const fs::path& dir) {
    std::error_code ec;
    size_t n = 0;
    for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec))
      if (it->is_directory(ec)) ++n;
    return n;
  }
};

// A few hundred KB of names that imply about 100,000 folders (400 MB of
// blocks and as many inodes): each path holds them against the free space
// before it writes one.
TEST_F(ArchiveFolders, ManyImpliedFoldersAreRefusedBeforeAnythingIsWritten) {
  constexpr size_t kChains = 1600;
  auto room = [](const fs::path&) -> core::Result<uint64_t> { return 420 * kMiB; };
  const std::string vanilla_share = R"({"format":1,"mcVersion":"1.21.11","loader":"vanilla","content":[]})";
  struct Case {
    const char* path;
    std::vector<test::RawEntry> entries;
    std::function<core::Status(const fs::path&)> run;
    std::string refusal;
  };
  Case cases[] = {
      {"instance export",
       [&] {
         auto e = folder_chains("", kChains, core::kMaxNameFolders);  // 102,400 folders
         e.insert(e.begin(), test::RawEntry{std::string(instances::kExportManifestName),
                                            std::string(kInstanceManifest)});
         return e;
       }(),
       [&](const fs::path& zip) -> core::Status {
         return outcome(instances::import_instance(*state, zip, room));
       },
       "Nicht genug Speicherplatz für den Import: 401 MB für die Dateien und 64 MB Reserve benötigt, 420 MB frei."},
      {"modpack overrides",
       [&] {
         auto e = folder_chains("overrides/", kChains, core::kMaxNameFolders);  // 100,800 below the game folder
         e.insert(e.begin(), test::RawEntry{"modrinth.index.json", test::mrpack_index_json(test::MrpackSpec{})});
         return e;
       }(),
       [&](const fs::path& zip) -> core::Status {
         return outcome(install_modpack_archive(app, zip, std::nullopt, room));
       },
       "Nicht genug Speicherplatz für den Import: 394 MB für die Dateien und 64 MB Reserve benötigt, 420 MB frei."},
      {"a friend's shared package",
       folder_chains("config/", kChains, core::kMaxNameFolders),
       [&](const fs::path& zip) -> core::Status {
         auto manifest = core::json::read_text_as<ShareManifest>(vanilla_share);
         EXPECT_TRUE(manifest);
         return outcome(import_shared_package(app, "Folders", *manifest, core::base64_encode(test::read_file(zip)), room));
       },
       "Nicht genug Speicherplatz für den Import: 394 MB für die Dateien und 64 MB Reserve benötigt, 420 MB frei."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path zip = home.root() / "folders.zip";
    test::write_file(zip, test::raw_zip(c.entries));
    EXPECT_LT(fs::file_size(zip), 600 * 1024);
    auto r = c.run(zip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.refusal);
    // Nothing of the archive's names was made anywhere in the data folder.
    EXPECT_LT(folders_below(state->data_dir), 50u);
  }
  // A shared package keeps the instance it made, as any failure after its content does.
  EXPECT_EQ(instances().size(), 1u);
}

// Folders alone can pass a gigabyte: whatever the disk holds, 1.5 MB of
// names may not unpack to more than 200 times their weight.
TEST_F(ArchiveFolders, FoldersCountInTheWholeArchiveRatio) {
  const fs::path zip = home.root() / "folders.zip";
  test::write_file(zip, test::raw_zip(folder_chains("overrides/", 4300, core::kMaxNameFolders)));  // 270,900 folders
  ASSERT_LT(fs::file_size(zip), 2 * kMiB);
  const fs::path target = home.root() / "game";
  auto r = extract_zip_subtree(zip, "overrides", target,
                               [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{1} << 40; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe (1058 MB aus 2 MB, höchstens das 200-Fache).");
  EXPECT_FALSE(fs::exists(target));
}

// A name may reach 64 folders down, no deeper: the deeper one is skipped as
// any unsafe name is, and none of its folders is made.
TEST_F(ArchiveFolders, NamesDeeperThan64FoldersAreNeverWritten) {
  auto chain = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "d/";
    return s;
  };
  auto plenty = [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{1} << 40; };
  const fs::path target = home.root() / "game";
  struct Case {
    const char* path;
    std::vector<test::RawEntry> entries;
    std::function<core::Result<fs::path>(const fs::path&)> run;  // where the "minecraft/" or "overrides/" folder landed
  };
  Case cases[] = {
      {"instance export",
       {{std::string(instances::kExportManifestName), std::string(kInstanceManifest)},
        {"minecraft/" + chain(63) + "ok.txt", "ok"},     // 64 folders and a file
        {"minecraft/" + chain(64) + "deep.txt", "deep"},  // 65 folders
        {"minecraft/" + chain(64), ""}},                  // a folder named 65 deep
       [&](const fs::path& zip) -> core::Result<fs::path> {
         auto made = TRY(instances::import_instance(*state, zip, plenty));
         return state::instance_game_dir(state->data_dir, made.id);
       }},
      {"modpack overrides and shared configuration",
       {{"overrides/" + chain(63) + "ok.txt", "ok"},
        {"overrides/" + chain(64) + "deep.txt", "deep"},
        {"overrides/" + chain(64), ""}},
       [&](const fs::path& zip) -> core::Result<fs::path> {
         TRY(extract_zip_subtree(zip, "overrides", target, plenty));
         return target;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path zip = home.root() / "deep.zip";
    test::write_file(zip, test::raw_zip(c.entries));
    auto landed = c.run(zip);
    ASSERT_TRUE(landed) << landed.error().display();
    const fs::path deepest = *landed / chain(63);
    EXPECT_EQ(test::read_file(deepest / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(deepest / "d"));
    EXPECT_FALSE(fs::exists(deepest / "deep.txt"));
  }
}

}  // namespace
}  // namespace qt::content
