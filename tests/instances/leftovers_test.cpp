// What a killed run leaves behind and the next start-up removes: unfinished
// instances, import folders and our temporary files, and never a user's file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/files.hpp"
#include "core/utf8.hpp"
#include "instances/leftovers.hpp"
#include "instances/records.hpp"
#include "support/instances_support.hpp"

namespace qt::instances {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryNames, OnlyTheExactFormOfOurs) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"x-1.0.jar.part-0123456789abcdef", true},
      {"config.json.tmp-fedcba9876543210", true},
      {"17.archive-0011223344556677", true},
      {".sodium.jar.stage-8899aabbccddeeff", true},
      {"a.b.c.part-0123456789abcdef", true},
      // Look-alikes a user or another program may have made.
      {"x.jar.part", false},
      {"x.jar.part-", false},
      {"x.jar.part-1", false},
      {"x.jar.part-0123456789ABCDEF", false},   // upper case
      {"x.jar.part-0123456789abcdeg", false},   // not hex
      {"x.jar.part-0123456789abcdef0", false},  // 17 digits
      {"x.jar.part-0123456789abcde", false},    // 15 digits
      {"x.jar.backup-0123456789abcdef", false},
      {"x.jarpart-0123456789abcdef", false},
      {".part-0123456789abcdef", false},  // no name before it
      {"part-0123456789abcdef", false},
      {"notes.tmp-2024-01-01", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temporary_name(c.name), c.ours) << c.name;
}

// A temporary name beside a long name fits the 255 bytes a name may have:
// the name is cut (never inside a character), and the sweep still knows it.
TEST(TemporaryNames, BesideALongNameTheNameIsCutAndStaysOurs) {
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 127; ++i) s += "\xC3\xA4";  // ä, two bytes each
    return s;
  }();
  for (const std::string& name : {std::string(236, 'l') + ".jar", std::string(255, 'x'), "." + std::string(254, 'h'), umlauts + "x",
                                  std::string("short.jar")}) {
    for (const char* kind : {"tmp", "part", "stage", "archive"}) {
      SCOPED_TRACE(name.substr(0, 8) + " " + kind);
      const auto temp = core::files::temp_beside(fs::path("/some/folder") / name, kind).filename().string();
      EXPECT_LE(temp.size(), 255u);
      EXPECT_TRUE(is_temporary_name(temp)) << temp;
      EXPECT_TRUE(core::utf8::valid(temp));
      EXPECT_EQ(temp.substr(0, 1), name.substr(0, 1));
      if (name.size() + std::string(kind).size() + 18 <= 255) {
        EXPECT_TRUE(temp.starts_with(name + "." + kind + "-"));
      }
    }
  }
}

class Leftovers : public test::InstanceStateTest {
 protected:
  fs::path data() const { return state->data_dir; }
  void put(const fs::path& p, const std::string& text = "x") { test::write_file(p, text); }
  state::InstanceSettings settings(const std::string& name) {
    state::InstanceSettings s;
    s.name = name;
    s.mc_version = "1.21.1";
    return s;
  }
};

TEST_F(Leftovers, KilledWorkGoesAndTheUsersFilesStay) {
  const std::string hex16 = "0123456789abcdef";
  const std::string id32 = "0123456789abcdef0123456789abcdef";
  auto kept_instance = *create_instance(*state, settings("Fertig"));
  auto half_made = *create_instance(*state, settings("Halb"), Creation::Unfinished);
  const std::string no_row = "fedcba9876543210fedcba9876543210";
  ASSERT_TRUE(mark_unfinished(data(), no_row));
  put(instance_dir(data(), no_row) / "minecraft" / "mods" / "a.jar");
  const auto g = game_dir(kept_instance.id);

  const std::vector<fs::path> ours = {
      data() / "meta" / "libraries" / "org" / "x" / "1.0" / ("x-1.0.jar.part-" + hex16),
      data() / "meta" / "assets" / "objects" / "ab" / ("abcd.part-" + hex16),
      data() / "meta" / ("version_manifest_v2.json.tmp-" + hex16),
      data() / "java" / ("17.archive-" + hex16),
      data() / "java" / "17.tmp" / "bin" / "java",
      data() / "cache" / ("import-" + id32) / "minecraft" / "big.bin",
      data() / "cache" / ("shared-" + id32 + ".zip"),
      data() / "cache" / "modpacks" / ("1-pack.zip.part-" + hex16),
      g / "mods" / (".a.jar.stage-" + hex16),
      g / "mods" / ("a.jar.part-" + hex16),
      g / ("options.txt.tmp-" + hex16),
      g / "config" / ("c.toml.part-" + hex16),
      g / "saves" / "Welt" / "datapacks" / ("d.zip.stage-" + hex16),
  };
  const std::vector<fs::path> users = {
      g / "mods" / "a.jar",
      g / "mods" / "a.jar.part",
      g / "mods" / "notes.part-2024",
      g / "mods" / "a.jar.part-0123456789ABCDEF",
      g / "mods" / ("a.jar.backup-" + hex16),
      g / "mods" / ("folder.part-" + hex16) / "inside.txt",  // a folder of that name is no file of ours
      g / "saves" / "Welt" / "region" / ("r.0.0.mca.part-" + hex16),  // deep in a world: not looked at
      g / "screenshots" / ("shot.png.tmp-" + hex16),
      g / "config" / "deeper" / ("c.toml.part-" + hex16),
      data() / "cache" / "import-notes" / "keep.txt",
      data() / "cache" / ("import-" + id32 + "x") / "keep.txt",
      data() / "cache" / "modpacks" / "1-pack.zip",
      data() / "java" / "17" / "bin" / "java",
      data() / "java" / "abc.tmp" / "keep.txt",
      home.root() / "outside" / ("linked.jar.part-" + hex16),
  };
  for (const auto& p : ours) put(p);
  for (const auto& p : users) put(p);
  // A link inside our folders is not followed out of them.
  fs::create_symlink(home.root() / "outside", data() / "meta" / "libraries" / "link");

  auto report = sweep_leftovers(*state);
  EXPECT_TRUE(report.swept);
  EXPECT_EQ(report.instances, 2u);
  EXPECT_EQ(report.folders, 2u);  // the import folder and the Java staging folder
  EXPECT_EQ(report.files, ours.size() - 2);
  for (const auto& p : ours) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : users) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(instance_dir(data(), half_made.id)));
  EXPECT_FALSE(fs::exists(instance_dir(data(), no_row)));
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 1);
  EXPECT_TRUE(state::load_instance(*state, kept_instance.id));

  // A finished instance loses its marker and stays.
  auto done = *create_instance(*state, settings("Jetzt fertig"), Creation::Unfinished);
  EXPECT_TRUE(is_unfinished(data(), done.id));
  finish_instance(data(), done.id);
  EXPECT_FALSE(is_unfinished(data(), done.id));
  EXPECT_EQ(sweep_leftovers(*state).instances, 0u);
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 2);
}

TEST_F(Leftovers, NothingGoesWhileAnotherCopyRuns) {
  const auto part = game_dir("0123456789abcdef0123456789abcdef") / "mods" / "a.jar.part-0123456789abcdef";
  put(part);
  auto busy = *create_instance(*state, settings("Wird importiert"), Creation::Unfinished);

  // The other copy: its own hold on the run lock, as its start-up took it.
  int other = ::open((data() / kRunLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  auto report = sweep_leftovers(*state);
  EXPECT_FALSE(report.swept);
  EXPECT_TRUE(fs::exists(part));
  EXPECT_TRUE(is_unfinished(data(), busy.id));
  // While this copy runs, the other cannot sweep either.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);

  ::close(other);  // the other copy ends
  report = sweep_leftovers(*state);
  EXPECT_TRUE(report.swept);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(instance_dir(data(), busy.id)));
}

}  // namespace
}  // namespace qt::instances
