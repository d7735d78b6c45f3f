// Copying one folder of a zip archive into a folder: which entries are taken
// and where they land, entries that try to leave the folder or go through a
// link, and archives whose declared or real sizes are too large.
#include <gtest/gtest.h>

#include "content/zip_subtree.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"
#include "support/zip_test_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using test::ArchiveItem;

// Each test gets its own home, with the target and the outside folder side by side under one root,
// so "../outside" seen from the target is a real folder that an escaping entry could reach. `home`
// has to stay the first member, because the three paths are initialised from it.
struct ZipSubtree : ::testing::Test {
  test::TempHome home;
  fs::path archive = home.root() / "pack.zip";
  fs::path target = home.root() / "game";
  fs::path outside = home.root() / "outside";

  void SetUp() override {
    fs::create_directories(target);
    fs::create_directories(outside / "sub");
  }
  void write(const std::vector<ArchiveItem>& items) { test::write_file(archive, test::make_zip(items)); }
  // Raw entries can state a size that differs from their data, which the size tests below need.
  // Both writers use the same path, so a test has one archive at a time.
  void write_raw(const std::vector<test::RawEntry>& entries) { test::write_file(archive, test::raw_zip(entries)); }
};

TEST_F(ZipSubtree, CopiesTheFolderAndNothingElse) {
  // Backslashes count as separators, and a/../c.txt resolves to c.txt inside the target. The
  // prefix matches as a whole, case-sensitive folder name, so Overrides and overridesX stay out.
  // The count of 4 is a.toml twice, b.jar and c.txt; folder entries are created but not counted.
  write({{"overrides/config/a.toml", "a"},
         {"overrides\\mods\\b.jar", "b"},
         {"overrides/", "", ArchiveItem::Kind::Dir},
         {"overrides/empty/", "", ArchiveItem::Kind::Dir},
         {"overrides/a/../c.txt", "c"},
         {"Overrides/upper.txt", "no"},
         {"overridesX/x.txt", "no"},
         {"other/o.txt", "no"},
         {"overrides/config/a.toml", "a2"}});
  // Present before the copy, to show that extraction merges into the target instead of clearing
  // it.
  test::write_file(target / "kept.txt", "kept");
  auto written = extract_zip_subtree(archive, "overrides", target);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, 4u);  // the later copy of a.toml counts too
  EXPECT_EQ(test::tree_of(target), (std::vector<std::string>{"c.txt", "config/", "config/a.toml", "empty/", "kept.txt",
                                                             "mods/", "mods/b.jar"}));
  EXPECT_EQ(test::read_file(target / "config/a.toml"), "a2");

  // "overrides//" behaves as "overrides"; the empty prefix takes nothing.
  EXPECT_EQ(*extract_zip_subtree(archive, "overrides//", target), 4u);
  EXPECT_EQ(*extract_zip_subtree(archive, "", target), 0u);
  // A prefix that matches no entry is a success with zero files, not an error.
  EXPECT_EQ(*extract_zip_subtree(archive, "nothing", target), 0u);
}

TEST_F(ZipSubtree, EntriesNeverLeaveTheTarget) {
  // The first three names lie outside the prefix. The next four match it textually but climb out:
  // sub/../../escape goes down one level and up two. Such entries and the symlink are skipped
  // without failing the run, so only ok.txt is counted.
  write({{"../x", "x"},
         {"/abs", "x"},
         {"C:/x", "x"},
         {"overrides/../x", "x"},
         {"overrides/../../.bashrc", "x"},
         {"overrides\\..\\..\\x", "x"},
         {"overrides/sub/../../escape", "x"},
         {"overrides/link", "", ArchiveItem::Kind::Symlink, 0777, "../outside"},
         {"overrides/ok.txt", "ok"}});
  auto written = extract_zip_subtree(archive, "overrides", target);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, 1u);
  EXPECT_EQ(test::tree_of(target), std::vector<std::string>{"ok.txt"});
  // Only the folder made in SetUp is left.
  EXPECT_EQ(test::tree_of(outside), std::vector<std::string>{"sub/"});
  EXPECT_FALSE(fs::exists(home.root() / ".bashrc"));
}

TEST_F(ZipSubtree, NothingIsWrittenThroughALinkInTheTarget) {
  // The links exist before extraction, one standing where the archive needs a folder and one where
  // it needs a file.
  fs::create_directory_symlink(outside, target / "config");
  fs::create_symlink(outside / "sub" / "victim.txt", target / "options.txt");
  test::write_file(outside / "sub" / "victim.txt", "victim");
  write({{"overrides/config/a.toml", "a"}, {"overrides/options.txt", "new options"}});
  auto written = extract_zip_subtree(archive, "overrides", target);
  ASSERT_TRUE(written) << written.error().display();
  // Only the linked-to side is checked here; how many entries were written is left open.
  EXPECT_EQ(test::tree_of(outside), (std::vector<std::string>{"sub/", "sub/victim.txt"}));
  EXPECT_EQ(test::read_file(outside / "sub" / "victim.txt"), "victim");
}

TEST_F(ZipSubtree, DeclaredTotalsAreCheckedBeforeAnythingIsWritten) {
  // Two entries declaring 3 GiB each: beyond the bound, whatever the disk holds.
  write_raw({{"overrides/first.txt", "1"},
             {"overrides/big1", "x", 0100644, false, 0xC0000000u},
             {"overrides/big2", "x", 0100644, false, 0xC0000000u}});
  // 1 PiB free, so the refusal can only come from the size bound.
  auto plenty = [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{1} << 50; };
  auto r = extract_zip_subtree(archive, "overrides", target, plenty);
  ASSERT_FALSE(r);
  // Twice 3072 MiB plus the single byte of first.txt, rounded up, gives 6145.
  EXPECT_EQ(r.error().display(), "Das Archiv ist entpackt zu groß (6145 MB, höchstens 4096 MB).");
  // first.txt comes first and is harmless by itself, so an empty target shows that the sum is
  // taken before the first write.
  EXPECT_TRUE(test::tree_of(target).empty());

  // Within the bound but beyond the free space.
  write({{"overrides/a.txt", std::string(2 << 20, 'a')}});
  // 2 MiB of data plus the 64 MiB reserve needs 66 MiB, one more than is free.
  auto tight = [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{65} << 20; };
  r = extract_zip_subtree(archive, "overrides", target, tight);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Nicht genug Speicherplatz für den Import: 2 MB für die Dateien und 64 MB Reserve benötigt, 65 MB frei.");
  EXPECT_TRUE(test::tree_of(target).empty());
}

TEST_F(ZipSubtree, AnEntryLargerThanItDeclaresFailsAndLeavesNoFile) {
  // bomb.bin holds 1 MiB but declares 16 bytes, so the check of declared totals passes and the lie
  // surfaces only while its data is read.
  write_raw({{"overrides/ok.txt", "ok"},
             {"overrides/bomb.bin", std::string(1 << 20, 'z'), 0100644, false, 16u, true}});
  auto r = extract_zip_subtree(archive, "overrides", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
  // Files finished before the failure stay; only the partial one is gone.
  EXPECT_EQ(test::tree_of(target), std::vector<std::string>{"ok.txt"});
}

TEST_F(ZipSubtree, UnreadableArchivesFail) {
  auto missing = extract_zip_subtree(home.root() / "missing.zip", "overrides", target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::ErrorKind::Io);
  // A file that exists but is no archive reports Zip, while a missing one reports Io.
  test::write_file(archive, "not a zip at all");
  auto garbage = extract_zip_subtree(archive, "overrides", target);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind(), core::ErrorKind::Zip);
}

}  // namespace
}  // namespace qt::content
