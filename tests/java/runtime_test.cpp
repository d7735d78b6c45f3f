/*
 * Runs the handling of Java runtimes against temporary homes: finding the executable, listing what
 * is installed, unpacking archives and fetching a runtime from Adoptium. The extraction tests
 * write hand-made archives to disk and unpack them into a staging folder, then compare the
 * resulting tree with the expected one. The download tests point the state at a local mock server,
 * which records the requests it handles, so that the number and order of requests can be checked
 * beside the files left behind. Loops over cases share one home and one mock; they clear the
 * request list themselves and rely on extraction to empty the staging folder. Answers for the mock
 * have to be built after the archive, link and size they describe are set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "core/folder_tally.hpp"
#include "core/hash.hpp"
#include "java/extract.hpp"
#include "java/runtime.hpp"
#include "support/driver_process.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"
#include "support/peak_memory.hpp"

namespace qt::java {
namespace {

using test::ArchiveItem;
namespace fs = std::filesystem;

// The content does not matter because the searches go by path and file type. Callers pass paths
// whose folders do not exist yet, so write_file has to create them.
void touch(const fs::path& p) { test::write_file(p, "exe"); }

// The search tries the folder itself first and then its direct children, each with bin/java and
// Contents/Home/bin/java. The first case holds a match at both depths and expects the upper one. A
// folder named java does not count as a hit, and a/b/bin/java lies one level too deep.
TEST(FindJavaExe, SearchesTwoPlacesAtTwoDepths) {
  test::TempHome home;
  struct Case {
    const char* what;
    std::vector<std::string> files;  // relative, "/" at the end: folder
    std::optional<std::string> found;
  } cases[] = {
      {"bin directly", {"bin/java", "jdk/bin/java"}, "bin/java"},
      {"one release folder", {"jdk-17.0.9+9-jre/bin/java"}, "jdk-17.0.9+9-jre/bin/java"},
      {"macOS layout", {"Contents/Home/bin/java"}, "Contents/Home/bin/java"},
      {"macOS layout below", {"jdk/Contents/Home/bin/java"}, "jdk/Contents/Home/bin/java"},
      {"java is a folder", {"bin/java/", "Contents/Home/bin/java"}, "Contents/Home/bin/java"},
      {"two levels down", {"a/b/bin/java"}, std::nullopt},
      {"child file and empty child", {"afile", "empty/", "z/bin/java"}, "z/bin/java"},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The case's description doubles as its folder name, which keeps the cases apart in one home.
    // The checks after the loop use the folder named nothing again.
    auto root = home.root() / c.what;
    fs::create_directories(root);
    for (const auto& f : c.files) {
      if (f.back() == '/')
        fs::create_directories(root / f);
      else
        touch(root / f);
    }
    auto hit = java::find_java_exe(root);
    if (c.found)
      EXPECT_EQ(hit, root / *c.found) << c.what;
    else
      EXPECT_FALSE(hit) << c.what;
  }
  // A missing folder is an ordinary miss, whether directly under the home or below the empty
  // folder that the last case made.
  EXPECT_FALSE(java::find_java_exe(home.root() / "missing"));
  EXPECT_FALSE(java::find_java_exe(home.root() / "nothing" / "x"));

  // The Windows description looks for bin/javaw.exe.
  touch(home.root() / "win" / "jdk" / "bin" / "javaw.exe");
  EXPECT_EQ(java::find_java_exe(home.root() / "win", platform::kWindowsX64), home.root() / "win" / "jdk" / "bin" / "javaw.exe");
  // The same tree without a platform argument is searched for the host's bin/java, so javaw.exe is
  // not found.
  EXPECT_FALSE(java::find_java_exe(home.root() / "win"));
}

// A runtime is listed when its folder name reads as an unsigned 32-bit number and an executable is
// found in it. +11 reads as 11 and 4294967295 just fits, while 4294967296, -1, 17.tmp and jdk-17
// are passed over.
TEST(JavaInstalled, ListsNumberedRuntimesByMajor) {
  test::TempHome home;
  auto state = test::make_state(home);
  EXPECT_EQ(java::java_installed(state->data_dir).size(), 0u);  // no java folder yet

  auto java = state->data_dir / "java";
  for (const char* name : {"21", "8", "17.tmp", "abc", "17", "+11", "4294967295", "4294967296", "-1", "jdk-17"})
    touch(java / name / "bin" / "java");
  fs::create_directories(java / "25");  // half-deleted: no executable
  touch(java / "30");                   // a plain file named like a number

  auto list = java::java_installed(state->data_dir);
  std::vector<uint32_t> majors;
  for (const auto& j : list) majors.push_back(j.major);
  // Numeric order, not text order: as text, 8 would come after 21.
  EXPECT_EQ(majors, (std::vector<uint32_t>{8, 11, 17, 21, 4294967295u}));
  EXPECT_EQ(list[0].path, (java / "8" / "bin" / "java").string());
  EXPECT_EQ(core::json::dump(list[0].serialize()), R"({"major":8,"path":")" + (java / "8" / "bin" / "java").string() + R"("})");

  // Through the command table, as the page calls it.
  runtime::NullEventSink events;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, events, pool};
  std::string answer;
  // The callback stores its text in a local variable that is parsed right after invoke_handler
  // returns, so this command has to answer before the call returns.
  commands::Call call{"java_installed", nlohmann::json::object(), false, [&](bool ok, std::string text) {
              EXPECT_TRUE(ok);
              answer = std::move(text);
            }};
  ASSERT_TRUE(commands::invoke_handler(app, std::move(call)));
  EXPECT_EQ(nlohmann::json::parse(answer).size(), 5u);
  // Index 2 follows from the sorted list 8, 11, 17, 21, 4294967295.
  EXPECT_EQ(nlohmann::json::parse(answer)[2]["major"], 17);
}

// ---- archives -----------------------------------------------------------------

struct ExtractFixture : ::testing::Test {
  // Declared first because the paths below are initialized from it, and members are initialized in
  // order of declaration. GoogleTest builds a fresh fixture for each test, so nothing carries over
  // between tests.
  test::TempHome home;
  fs::path staging = home.root() / "java" / "17.tmp";
  fs::path outside = home.root() / "outside";
  fs::path archive = home.root() / "java" / "17.archive";
  // The folder must exist beforehand: a write through a link to ../outside would otherwise fail
  // for lack of a target and hide the mistake the tests look for.
  void SetUp() override { fs::create_directories(outside); }
  // The bytes as a downloaded archive file beside the staging folder.
  const fs::path& saved(const std::string& bytes) {
    // One path serves all cases of a loop, each call replacing the previous archive. It lies
    // beside the staging folder, so clearing that folder leaves it alone.
    test::write_file(archive, bytes);
    return archive;
  }
};

TEST_F(ExtractFixture, TarKeepsModesAndLaysOutTheArchive) {
  // Names are normalized: ./jdk/./release loses its dot parts and /jdk/abs.txt its leading slash.
  // The two link kinds count from different places: the symlink's target is relative to the folder
  // of the link, the hard link's target to the top of the archive.
  auto tar = test::make_tar_gz({{"jdk/", "", ArchiveItem::Kind::Dir, 0755},
                                {"jdk/bin/java", "#!/bin/sh\n", ArchiveItem::Kind::File, 0755},
                                {"jdk/lib/modules", "mods", ArchiveItem::Kind::File, 0644},
                                {"./jdk/./release", "R"},
                                {"/jdk/abs.txt", "absolute becomes relative"},
                                {"jdk/legal/java.base/LICENSE", "L"},
                                {"jdk/legal/java.se/LICENSE", "", ArchiveItem::Kind::Symlink, 0777, "../java.base/LICENSE"},
                                {"jdk/lib/hard", "", ArchiveItem::Kind::Hardlink, 0644, "jdk/lib/modules"},
                                {"jdk/empty/", "", ArchiveItem::Kind::Dir, 0750}});
  // Extraction has to start from an empty staging folder, or files from an interrupted run would
  // end up in the finished runtime.
  test::write_file(staging / "leftover-from-crash", "x");
  ASSERT_TRUE(java::extract_java_archive_task(staging, "OpenJDK17U-jre_x64_linux_hotspot.tar.gz", saved(tar)));
  struct stat st {};
  ASSERT_EQ(::stat((staging / "jdk/bin/java").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((staging / "jdk/lib/modules").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The time comes from the archive; a file written without restoring it would carry the present
  // time.
  EXPECT_EQ(st.st_mtime, 1700000000);
  EXPECT_EQ(test::read_file(staging / "jdk/release"), "R");
  EXPECT_EQ(test::read_file(staging / "jdk/abs.txt"), "absolute becomes relative");
  // The link's text is kept as written, not resolved to an absolute path, so it still fits after
  // the folder is moved from 17.tmp to its final name.
  EXPECT_EQ(fs::read_symlink(staging / "jdk/legal/java.se/LICENSE"), "../java.base/LICENSE");
  EXPECT_EQ(test::read_file(staging / "jdk/lib/hard"), "mods");
  EXPECT_TRUE(fs::is_directory(staging / "jdk/empty"));
  EXPECT_FALSE(fs::exists(staging / "leftover-from-crash"));
}

// A name `folders` folders deep ("d/d/…/"), ending in `file`.
std::string deep_name(size_t folders, const std::string& file) {
  // deep_name(2, "x") gives d/d/x. With an empty file the name ends in a slash and can serve as a
  // folder entry.
  std::string name;
  for (size_t i = 0; i < folders; ++i) name += "d/";
  return name + file;
}

// Two outcomes are told apart. An entry with an unacceptable name or link target is skipped and
// the rest is unpacked, while an entry whose path runs through an existing link ends the
// extraction with an Io error and leaves the earlier entries. a/../b.txt is skipped although it
// would resolve inside, because a dot-dot part is enough. d/u pointing to .. stays, since that is
// the staging folder itself; d/deep climbs from d/x to d, to staging and then one further, so it
// is skipped.
TEST_F(ExtractFixture, HostileTarEntriesNeverLeaveTheStagingFolder) {
  struct Case {
    const char* what;
    std::vector<ArchiveItem> items;
    bool fails;
    std::vector<std::string> tree;  // what the staging folder holds afterwards
  } cases[] = {
      {"dot-dot entries are skipped",
       {{"../escape.txt", "x"}, {"a/../../escape.txt", "x"}, {"a/../b.txt", "x"}, {"ok.txt", "ok"}},
       false,
       {"ok.txt"}},
      {"backslash names are skipped", {{"..\\escape.txt", "x"}, {"ok.txt", "ok"}}, false, {"ok.txt"}},
      {"names more than 64 folders deep are skipped",
       {{deep_name(65, "deep.txt"), "x"}, {deep_name(65, ""), "", ArchiveItem::Kind::Dir}, {"ok.txt", "ok"}},
       false,
       {"ok.txt"}},
      {"links pointing outside are skipped",
       {{"up", "", ArchiveItem::Kind::Symlink, 0777, "../outside"},
        {"abs", "", ArchiveItem::Kind::Symlink, 0777, "/etc"},
        {"d/u", "", ArchiveItem::Kind::Symlink, 0777, ".."},
        {"d/deep", "", ArchiveItem::Kind::Symlink, 0777, "x/../../.."},
        {"hard", "", ArchiveItem::Kind::Hardlink, 0644, "../outside/victim"}},
       false,
       {"d/", "d/u"}},
      {"a later entry never writes through a link",
       {{"sub/x.txt", "x"}, {"ln", "", ArchiveItem::Kind::Symlink, 0777, "sub"}, {"ln/f.txt", "x"}},
       true,
       {"ln", "sub/", "sub/x.txt"}},
      {"a link replaced by a file is not followed",
       {{"data.txt", "inside"}, {"ln", "", ArchiveItem::Kind::Symlink, 0777, "data.txt"}, {"ln", "new file"}},
       false,
       {"data.txt", "ln"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case so that damage done by one case cannot show up as a failure of
    // the next.
    test::write_file(outside / "victim", "victim");
    auto r = java::extract_java_archive_task(staging, "x.tar.gz", saved(test::make_tar_gz(c.items)));
    EXPECT_EQ(!r, c.fails);
    if (!r) {
      EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
    }
    // The staging folder is not cleared between cases, so an exact tree also shows that each
    // extraction removed what the case before it had left.
    EXPECT_EQ(test::tree_of(staging), c.tree);
    EXPECT_EQ(test::tree_of(outside), (std::vector<std::string>{"victim"}));
    EXPECT_EQ(test::read_file(outside / "victim"), "victim");
    // From java/17.tmp, both ../escape.txt and a/../../escape.txt would land in the java folder;
    // the home itself is checked as one level further up.
    EXPECT_FALSE(fs::exists(home.root() / "java" / "escape.txt"));
    EXPECT_FALSE(fs::exists(home.root() / "escape.txt"));
  }
  // These checks read what the last case of the table left on disk, so that case has to stay last.
  // data.txt still holding its old text shows that the new ln replaced the link instead of writing
  // through it.
  EXPECT_EQ(test::read_file(staging / "data.txt"), "inside");
  EXPECT_FALSE(fs::is_symlink(staging / "ln"));
  EXPECT_EQ(test::read_file(staging / "ln"), "new file");
}

// Zip names are treated more strictly than tar names: /abs.txt is skipped here, whereas the tar
// reader makes it relative. Drive letters and dot-dot names are skipped too. Folders without an
// entry of their own, such as deep/er, are created on the way.
TEST_F(ExtractFixture, ZipEntriesBecomePlainFiles) {
  auto zip = test::make_zip({{"../evil.txt", "x"},
                             {"/abs.txt", "x"},
                             {"C:/drive.txt", "x"},
                             {"a/../../evil2.txt", "x"},
                             {"jdk/bin/javaw.exe", "MZ", ArchiveItem::Kind::File, 0755},
                             {"jdk/empty/", "", ArchiveItem::Kind::Dir},
                             {"deep/er/file.txt", "deep"},
                             {"jdk/link", "", ArchiveItem::Kind::Symlink, 0777, "bin/javaw.exe"}});
  ASSERT_TRUE(java::extract_java_archive_task(staging, "OpenJDK17U-jre_x64_windows_hotspot.zip", saved(zip)));
  EXPECT_EQ(test::tree_of(staging), (std::vector<std::string>{"deep/", "deep/er/", "deep/er/file.txt", "jdk/", "jdk/bin/",
                                                              "jdk/bin/javaw.exe", "jdk/empty/", "jdk/link"}));
  // A symlink entry in a zip stores its target as content, and that text becomes a plain file; no
  // link is made.
  EXPECT_FALSE(fs::is_symlink(staging / "jdk/link"));
  EXPECT_EQ(test::read_file(staging / "jdk/link"), "bin/javaw.exe");
  EXPECT_FALSE(fs::exists(home.root() / "java" / "evil.txt"));
  EXPECT_EQ(java::find_java_exe(staging, platform::kWindowsX64), staging / "jdk/bin/javaw.exe");
}

// The archive's name alone picks the reader, by exact case, and the error kind shows which one
// ran: Zip from the zip reader, Io from the tar reader. That is why a perfectly good zip named
// jre.ZIP fails with Io.
TEST_F(ExtractFixture, ArchiveFaults) {
  auto zip = test::make_zip({{"jdk/bin/java", "x"}});
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    core::ErrorKind kind;
  } cases[] = {
      {"upper-case .ZIP takes the tar path", "jre.ZIP", zip, core::ErrorKind::Io},
      {"garbage as zip", "jre.zip", "not an archive at all", core::ErrorKind::Zip},
      {"garbage as tar", "jre.tar.gz", "not an archive at all", core::ErrorKind::Io},
      {"encrypted zip entry", "jre.zip", test::make_zip({{"first.txt", "a"}, {"second.txt", "b"}}, true), core::ErrorKind::Zip},
  };
  for (const auto& c : cases) {
    auto r = java::extract_java_archive_task(staging, c.name, saved(c.bytes));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), c.kind) << c.what << ": " << r.error().display();
  }
}

// A plain tar holding one GNU sparse file: `stored` bytes of data at the end
// of `real` bytes, the rest a hole. Its header gives the stored length.
std::string sparse_tar(const std::string& name, uint64_t real, uint64_t stored) {
  // One tar header block, filled with zero bytes so that text written into a field is already
  // terminated.
  std::string h(512, '\0');
  auto put = [&](size_t at, const std::string& text) { h.replace(at, text.size(), text); };
  // The width counts the field with its terminating zero, hence one digit fewer: octal(0644, 8)
  // gives 0000644, seven digits for an eight-byte field.
  auto octal = [](uint64_t v, int width) { return fmt::format("{:0{}o}", v, width - 1); };
  put(0, name);
  put(100, octal(0644, 8));
  put(108, octal(0, 8));
  put(116, octal(0, 8));
  put(124, octal(stored, 12));
  put(136, octal(1700000000, 12));
  // Type S marks a GNU sparse file, and the magic with two trailing blanks on the next line is the
  // GNU form, which the sparse fields below depend on.
  h[156] = 'S';
  put(257, "ustar  ");
  // For 20 MiB with 512 stored bytes the offset is 20971520 - 512 = 20971008, in octal
  // 00117777000, so nearly the whole file is a hole.
  put(386, octal(real - stored, 12));  // the one stored run of data: its offset, its length
  put(398, octal(stored, 12));
  put(483, octal(real, 12));
  // The tar checksum is taken with its own field filled with blanks, so this comes after all other
  // fields are set and before the sum. A field changed later would make the header invalid.
  put(148, "        ");
  unsigned sum = 0;
  // Summed as unsigned char, because a plain char may be negative and would falsify the total for
  // bytes above 127.
  for (unsigned char c : h) sum += c;
  put(148, fmt::format("{:06o}", sum) + std::string(1, '\0') + " ");
  std::string data(stored, 'd');
  // Tar data fills whole 512-byte blocks: 512 stays 512, while 513 would become 1024. The 1024
  // zero bytes appended below are the two empty blocks that end an archive.
  data.resize((stored + 511) / 512 * 512, '\0');
  return h + data + std::string(1024, '\0');
}

// A zip whose one entry's headers claim `claimed` bytes where its data
// unpacks to more.
std::string lying_zip(const std::string& name, const std::string& content, uint32_t claimed) {
  auto zip = test::make_zip({{name, content}});
  auto patch = [&](size_t at) {
    // Zip numbers are little-endian, so 100 is written as the bytes 0x64, 0, 0, 0.
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((claimed >> (8 * i)) & 0xff);
  };
  // The unpacked size stands 22 bytes into a local file header and 24 bytes into a central
  // directory header. Both are patched so that they agree and a reader meets the same false size
  // whichever it consults. Stepping on by 4 passes the signature just found.
  for (size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4) patch(at + 22);
  for (size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4) patch(at + 24);
  return zip;
}

// The bound covers the unpacked total of files and folders, not the size of the archive, and is
// inclusive. Each kind of excess is tried with tar and zip where the format allows it.
TEST_F(ExtractFixture, ArchivesUnpackingBeyondTheBoundFailAndLeaveNoStagingFolder) {
  constexpr uint64_t kMiB = 1024 * 1024;
  constexpr uint64_t kBound = 10 * kMiB;
  const std::vector<ArchiveItem> one_big{{"jdk/bin/java", "#!/bin/sh\n", ArchiveItem::Kind::File, 0755},
                                         {"jdk/lib/modules", std::string(20 * kMiB, 'x')}};  // a few KB compressed
  std::vector<ArchiveItem> many_small;  // each far below the bound, together beyond it
  // Eleven files of 1 MiB make 11 MiB against a bound of 10, so a check of single files would let
  // them through.
  for (int i = 0; i < 11; ++i) many_small.push_back({fmt::format("jdk/lib/file{}", i), std::string(kMiB, 'y')});
  // Every folder takes a block of the bound: jdk, jdk/bin and jdk/lib here.
  constexpr uint64_t kModules = kBound - 4 - 3 * core::kFolderBytes;
  // The 4 bytes of java, the three folder blocks and kModules add up to kBound exactly, and this
  // archive must still unpack.
  const std::vector<ArchiveItem> exactly{{"jdk/bin/java", "java"}, {"jdk/lib/modules", std::string(kModules, 'z')}};
  std::vector<ArchiveItem> folders;  // 41 chains of 64 folders: 2,624 blocks, a few KB of names
  for (int i = 0; i < 41; ++i) {
    std::string name = fmt::format("jdk/{}/", i);
    // The name already has two folders, so 62 more are added, which reaches the deepest permitted
    // name. One more would have the entry skipped for its depth and the bound would not be tested.
    // The number after jdk keeps the chains separate below their common top folder.
    for (size_t d = 2; d < core::kMaxNameFolders; ++d) name += "a/";
    folders.push_back({name, "", ArchiveItem::Kind::Dir, 0755});
  }
  const std::string bound = "Archiv-Fehler: Das Java-Archiv ist entpackt größer als 10 MB";
  // A zip entry whose data runs past its declared size is stopped at that size
  // by the archive reader, before the bound is reached.
  const std::string lying = "Dateifehler: Eintrag jdk/lib/modules ist größer als angegeben (100 Bytes)";
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    std::string refusal;  // empty: it fits
  } cases[] = {
      {"tar, one big file", "jre.tar.gz", test::make_tar_gz(one_big), bound},
      {"tar, many small files", "jre.tar.gz", test::make_tar_gz(many_small), bound},
      {"tar, a sparse file whose header gives 512 bytes", "jre.tar.gz", sparse_tar("jdk/lib/modules", 20 * kMiB, 512), bound},
      {"tar, exactly the bound", "jre.tar.gz", test::make_tar_gz(exactly), ""},
      {"tar, folders beyond the bound", "jre.tar.gz", test::make_tar_gz(folders), bound},
      {"zip, one big file", "jre.zip", test::make_zip(one_big), bound},
      {"zip, many small files", "jre.zip", test::make_zip(many_small), bound},
      {"zip, headers claiming 100 bytes", "jre.zip", lying_zip("jdk/lib/modules", std::string(20 * kMiB, 'x'), 100), lying},
      {"zip, exactly the bound", "jre.zip", test::make_zip(exactly), ""},
      {"zip, folders beyond the bound", "jre.zip", test::make_zip(folders), bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument lowers the limit to 10 MiB so that small archives can pass it; the other
    // extraction tests leave it at its default.
    auto r = java::extract_java_archive_task(staging, c.name, saved(c.bytes), kBound);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(fs::file_size(staging / "jdk/lib/modules"), kModules);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.refusal);
    if (c.refusal == bound) {
      // Passing the bound removes the staging folder as a whole, but the archive stays, so
      // extraction itself does not delete its input.
      EXPECT_FALSE(fs::exists(staging));
      EXPECT_EQ(test::tree_of(home.root() / "java"), std::vector<std::string>{"17.archive"});
    } else {
      // Left as any failed extraction leaves it (the next one clears it), never past the declared size.
      if (fs::exists(staging / "jdk/lib/modules")) {
        EXPECT_LE(fs::file_size(staging / "jdk/lib/modules"), 100u);
      }
      fs::remove_all(staging);
    }
  }
}

// ---- Adoptium -------------------------------------------------------------------

struct AdoptiumMock {
  test::MockServer srv;
  // The handlers run on the server's threads and take this lock before they touch requests,
  // answers or archive.
  std::mutex m;
  // Full request targets with their query strings, in order of arrival, so tests can check which
  // image type was asked for first.
  std::vector<std::string> requests;
  // An image type without an entry is answered with 404.
  std::map<std::string, std::pair<int, std::string>> answers;  // "jre"/"jdk" -> status, body
  std::string archive;
  std::string archive_name = "OpenJDK17U-jre_x64_linux_hotspot_17.0.99_1.tar.gz";
  // Goes into the asset's download link. A path without a route, as one test uses, makes the
  // server answer with 404.
  std::string link_path = "/binary/jre.tar.gz";
  std::optional<uint64_t> announced;  // the package's size; the archive's own when unset
  // "/binary/flood.tar.gz": zeros made up as they are sent, `flood_bytes` of them.
  uint64_t flood_bytes = 0;
  // Atomic because the server's thread writes these two while the test's thread may be reading
  // them.
  std::atomic<uint64_t> flood_sent{0};
  std::atomic<bool> flood_over{false};

  AdoptiumMock() {
    srv.http().Get(R"(/v3/assets/latest/(\d+)/hotspot)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      requests.push_back(req.target);
      auto it = answers.find(req.get_param_value("image_type"));
      if (it == answers.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    srv.http().Get("/binary/jre.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      requests.push_back(req.target);
      res.set_content(archive, "application/octet-stream");
    });
    srv.http().Get("/binary/flood.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m);
        requests.push_back(req.target);
      }
      // A chunked answer carries no Content-Length, so the client cannot refuse it by its headers
      // and has to count the bytes as they arrive.
      res.set_chunked_content_provider(
          "application/octet-stream",
          [this](size_t offset, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, '\0');
            if (offset >= flood_bytes) {
              sink.done();
              return true;
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), flood_bytes - offset));
            // A failed write means that the client has hung up. Returning false ends the stream,
            // and the piece is not added to flood_sent.
            if (!sink.write(block.data(), n)) return false;
            flood_sent += n;
            return true;
          },
          [this](bool) { flood_over = true; });
    });
    // Started last, when the routes are registered.
    srv.start();
  }
  std::string asset(const std::string& checksum, const std::string& release = "jdk-17.0.99+1") const {
    // Link, name and size are copied into the text at this point, so a test has to set link_path,
    // announced and archive before it calls asset. A flood test must also set announced, or the
    // size would be that of the unrelated archive. json::array makes the outer level an array; the
    // inner lists of key and value pairs become objects.
    return nlohmann::json::array({{{"binary",
                                    {{"package",
                                      {{"checksum", checksum},
                                       {"link", srv.base() + link_path},
                                       {"name", archive_name},
                                       {"size", announced.value_or(archive.size())}}}}},
                                   {"release_name", release}}})
        .dump();
  }
  // The SHA-256 of the flood's zeros.
  std::string flood_checksum() const {
    // Hashed in 64 KiB pieces, so a large flood is not built in memory. The last piece is cut to
    // what remains when flood_bytes is no multiple of the block.
    core::hash::Hasher h(core::hash::Algo::Sha256);
    const std::string block(64 * 1024, '\0');
    for (uint64_t done = 0; done < flood_bytes; done += block.size())
      h.update(std::string_view(block).substr(0, static_cast<size_t>(std::min<uint64_t>(block.size(), flood_bytes - done))));
    return h.finish_hex();
  }
  // Waits until the flood's handler has ended, at most five seconds.
  void wait_for_flood_end() const {
    // 500 rounds of 10 ms. Running out of time is not reported here, so callers check flood_over
    // themselves.
    for (int i = 0; i < 500 && !flood_over; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

// Members are destroyed in reverse order: the state goes first, while the mock it is connected to
// and the home it stores files in still exist.
struct AdoptiumFixture : ::testing::Test {
  test::TempHome home;
  AdoptiumMock mock;  // outlives the state's connections
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "i"};
  void SetUp() override {
    state->endpoints.adoptium = mock.srv.base();
    // The folder inside the archive ends in -jre, the release name in the answer does not, so a
    // test can tell which of the two a path or message was made from.
    mock.archive = test::make_java_stub_archive("tar.gz", "jdk-17.0.99+1-jre");
  }
};

TEST_F(AdoptiumFixture, QueriesCarryTheHostValues) {
  EXPECT_EQ(java::adoptium_query_url("https://api.adoptium.net", 17, "jre"),
            "https://api.adoptium.net/v3/assets/latest/17/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
  EXPECT_EQ(java::adoptium_query_url("https://api.adoptium.net", 21, "jdk", platform::kWindowsX64),
            "https://api.adoptium.net/v3/assets/latest/21/hotspot?architecture=x64&image_type=jdk&os=windows&vendor=eclipse");
  // Each value stays one query value.
  platform::HostPlatform odd = platform::kLinuxX64;
  // Values with reserved characters must not add parameters of their own. The ampersand becomes
  // %26, the equals sign %3D, the blank %20, the hash %23 and the slash %2F, while dots stay as
  // they are.
  odd.adoptium_os = "linux&vendor=x";
  odd.adoptium_arch = "x 64#";
  EXPECT_EQ(java::adoptium_query_url("https://a", 8, "jre/../jdk", odd),
            "https://a/v3/assets/latest/8/hotspot?architecture=x%2064%23&image_type=jre%2F..%2Fjdk&os=linux%26vendor%3Dx"
            "&vendor=eclipse");
}

// Follows the whole successful path: query for a JRE, query for a JDK after an empty answer,
// download, unpacking, and the move from 17.tmp to 17.
TEST_F(AdoptiumFixture, JreAnswerEmptyFallsBackToJdkAndTheRuntimeRuns) {
  auto java = test::machine_java();
  ASSERT_TRUE(java) << "a JDK is needed on this machine";
  mock.answers["jre"] = {200, "[]"};
  mock.answers["jdk"] = {200, mock.asset(core::hash::sha256_hex(mock.archive))};
  auto exe = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_TRUE(exe) << exe.error().display();
  EXPECT_EQ(*exe, state->data_dir / "java" / "17" / "jdk-17.0.99+1-jre" / "bin" / "java");
  // The JRE query, the JDK query and the archive.
  EXPECT_EQ(mock.requests.size(), 3u);
  EXPECT_NE(mock.requests[0].find("image_type=jre"), std::string::npos);
  EXPECT_NE(mock.requests[1].find("image_type=jdk"), std::string::npos);
  EXPECT_EQ(sink.progress(), (std::vector<test::Progress>{{"Java 17 wird heruntergeladen", 0, 0},
                                                          {"Java 17 wird entpackt (jdk-17.0.99+1)", 0, 0}}));
  EXPECT_FALSE(fs::exists(state->data_dir / "java" / "17.tmp"));

  // bin/java really starts a JVM.
  auto out = home.root() / "version.txt";
  // Java prints its version to standard error, so 2>&1 is needed to get it into the file. The
  // quotes guard the paths against the shell.
  std::string cmd = "'" + exe->string() + "' -version > '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(test::read_file(out).find("version"), std::string::npos);

  // A present runtime is used without any request or report.
  sink.clear();
  mock.requests.clear();
  EXPECT_EQ(java::ensure_java_runtime(*state, 17, reporter), *exe);
  EXPECT_TRUE(mock.requests.empty());
  EXPECT_TRUE(sink.progress().empty());
  EXPECT_EQ(java::java_installed(state->data_dir).size(), 1u);
}

// A 404 and an empty list both mean that no such build exists, so the JDK is asked next, and only
// after both does the no-download message appear. A malformed answer ends the call at once, after
// one request. The reported columns are those of the closing brace of the incomplete object: 71
// for the asset without release_name, 60 for the package without size.
TEST_F(AdoptiumFixture, NoBuildAndBadAnswers) {
  const std::string no_build =
      "Für Java 17 gibt es bei Adoptium keinen Download für dieses System. Lege in den Instanz-Einstellungen einen "
      "eigenen Java-Pfad fest.";
  struct Case {
    const char* what;
    std::pair<int, std::string> jre, jdk;
    core::ErrorKind kind;
    std::string display;  // empty: only the kind
    size_t requests;
  } cases[] = {
      {"both 404", {404, ""}, {404, ""}, core::ErrorKind::Install, no_build, 2},
      {"both empty", {200, "[]"}, {200, "[]"}, core::ErrorKind::Install, no_build, 2},
      {"object instead of array", {200, "{}"}, {200, "[]"}, core::ErrorKind::Http, "", 1},
      {"asset without release_name",
       {200, R"([{"binary":{"package":{"link":"x","checksum":"y","name":"z","size":1}}}])"},
       {200, "[]"},
       core::ErrorKind::Http,
       "Netzwerkfehler: missing field `release_name` at line 1 column 71",
       1},
      {"package without size",
       {200, R"([{"binary":{"package":{"link":"x","checksum":"y","name":"z"}},"release_name":"r"}])"},
       {200, "[]"},
       core::ErrorKind::Http,
       "Netzwerkfehler: missing field `size` at line 1 column 60",
       1},
  };
  for (const auto& c : cases) {
    // Counts are per case, and the mock would otherwise go on adding to the previous ones.
    mock.requests.clear();
    mock.answers = {{"jre", c.jre}, {"jdk", c.jdk}};
    auto r = java::ensure_java_runtime(*state, 17, reporter);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), c.kind) << c.what;
    if (!c.display.empty()) {
      EXPECT_EQ(r.error().display(), c.display) << c.what;
    }
    EXPECT_EQ(mock.requests.size(), c.requests) << c.what;
  }
  // No connection: a network error, and the JDK is not asked.
  state->endpoints.adoptium = "http://127.0.0.1:1";
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
}

TEST_F(AdoptiumFixture, WrongChecksumLeavesNoRuntimeFolder) {
  // Well-formed but wrong. The size in the answer is the archive's real one, so the length check
  // passes and the checksum check is reached.
  mock.answers["jre"] = {200, mock.asset(std::string(64, 'a'))};
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Download fehlgeschlagen: Java 17: Prüfsumme stimmt nicht");
  EXPECT_FALSE(fs::exists(state->data_dir / "java" / "17"));
  EXPECT_FALSE(fs::exists(state->data_dir / "java" / "17.tmp"));
}

// Only a body of exactly the announced length is unpacked; nothing of a
// refused one stays in the Java folder.
TEST_F(AdoptiumFixture, BodiesOfAnotherLengthThanAnnouncedLeaveNothing) {
  const std::string url = mock.srv.base() + "/binary/jre.tar.gz";
  // For a body one byte too long the message says only that more came, because reading stops
  // there. For one that ends early the exact count n is known. An announced size above the
  // unpacking limit is refused from the answer alone, so the archive request is not made.
  const uint64_t n = mock.archive.size();
  struct Case {
    const char* what;
    uint64_t announced;
    std::string display;
    size_t requests;  // the query, and the archive unless refused before
  } cases[] = {
      {"one byte longer", n - 1,
       fmt::format("Download fehlgeschlagen: {}: Größe stimmt nicht (erwartet {} Bytes, erhalten mehr)", url, n - 1), 2},
      {"one byte shorter", n + 1,
       fmt::format("Download fehlgeschlagen: {}: Größe stimmt nicht (erwartet {} Bytes, erhalten {})", url, n + 1, n), 2},
      {"announced beyond what a runtime may unpack to", java::kMaxRuntimeUnpackedBytes + 1,
       fmt::format("Download fehlgeschlagen: Java 17: Archiv zu groß ({} Bytes, erlaubt sind höchstens {})",
                   java::kMaxRuntimeUnpackedBytes + 1, java::kMaxRuntimeUnpackedBytes),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mock.requests.clear();
    mock.announced = c.announced;
    // The checksum is correct, so the length is the only thing that can fail. The answer is
    // rebuilt in each round because it contains the announced size.
    mock.answers["jre"] = {200, mock.asset(core::hash::sha256_hex(mock.archive))};
    auto r = java::ensure_java_runtime(*state, 17, reporter);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.display);
    EXPECT_EQ(mock.requests.size(), c.requests);
    EXPECT_EQ(test::tree_of(state->data_dir / "java"), std::vector<std::string>{});
  }
}

// An archive request answered with an error status ends with the HTTP
// client's own status error, as before the archive went to disk.
TEST_F(AdoptiumFixture, ArchiveErrorStatusIsTheClientsError) {
  // No route matches this path, so the query succeeds and the archive request alone gets the 404.
  mock.link_path = "/binary/missing.tar.gz";
  mock.answers["jre"] = {200, mock.asset(core::hash::sha256_hex(mock.archive))};
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(r.error().display(),
            fmt::format("Netzwerkfehler: HTTP-Status 404 ({}/binary/missing.tar.gz)", mock.srv.base()));
  // Nothing remains, neither an archive file nor a staging or runtime folder.
  EXPECT_EQ(test::tree_of(state->data_dir / "java"), std::vector<std::string>{});
}

// A body that goes on and on is cut off just past the announced length, long
// before its end.
TEST_F(AdoptiumFixture, AFloodIsCutOffEarly) {
  constexpr uint64_t kMiB = 1024 * 1024;
  mock.link_path = "/binary/flood.tar.gz";
  // 256 times the announced size, which leaves a wide gap between stopping early and reading to
  // the end.
  mock.flood_bytes = 256 * kMiB;
  mock.announced = kMiB;
  // This checksum does not match the zeros, but the expected error is the one about the size, so
  // the length is judged first.
  mock.answers["jre"] = {200, mock.asset(std::string(64, 'a'))};
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), fmt::format("Download fehlgeschlagen: {}/binary/flood.tar.gz: Größe stimmt nicht "
                                             "(erwartet {} Bytes, erhalten mehr)",
                                             mock.srv.base(), kMiB));
  // The server notices the hang-up at a failed write, possibly after the client has returned, so
  // flood_sent may still grow until the handler ends.
  mock.wait_for_flood_end();
  EXPECT_TRUE(mock.flood_over);
  // What the socket buffers took in before the client hung up, no more.
  EXPECT_LT(mock.flood_sent, 33 * kMiB);
  EXPECT_EQ(test::tree_of(state->data_dir / "java"), std::vector<std::string>{});
}

TEST_F(AdoptiumFixture, TheArchiveStreamsToDiskNotIntoMemory) {
  constexpr uint64_t kMiB = 1024 * 1024;
  mock.link_path = "/binary/flood.tar.gz";
  mock.flood_bytes = 64 * kMiB;
  mock.announced = mock.flood_bytes;
  // Both flood_bytes and announced have to be set before this line, as the checksum and the answer
  // are computed from them.
  mock.answers["jre"] = {200, mock.asset(mock.flood_checksum())};
  // Reset after the checksum is computed, so that the test's own preparation does not count
  // towards the peak.
  test::reset_peak_memory();
  const uint64_t before = test::peak_memory_kib();
  ASSERT_GT(before, 0u);
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  const uint64_t after = test::peak_memory_kib();
  // Zeros read as an empty tar: the download passed its checks and was unpacked.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Java 17 wurde entpackt, aber java nicht gefunden.");
  // The complete body was sent, so the low peak is not due to a download that broke off.
  EXPECT_EQ(mock.flood_sent, mock.flood_bytes);
  if (test::kMemoryMeasurable) {
    // The limit of 16 MiB lies well below the 64 MiB archive, so holding the body in memory would
    // exceed it.
    EXPECT_LT(after - before, 16 * 1024u) << "peak grew from " << before << " KiB to " << after << " KiB";
  }
  // The archive itself is gone again.
  EXPECT_EQ(test::tree_of(state->data_dir / "java"), std::vector<std::string>{"17/"});
}

TEST_F(AdoptiumFixture, CrashLeftoversAndBrokenRuntimesAreReplaced) {
  // Upper-case checksum matches; an old runtime without java and a staging
  // folder from a crash are both replaced.
  auto sum = core::hash::sha256_hex(mock.archive);
  // The cast to unsigned char is required because toupper is undefined for negative values other
  // than EOF.
  for (auto& ch : sum) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  mock.answers["jre"] = {200, mock.asset(sum)};
  // The folder 17 exists but has no java where the search looks, so it is not taken for an
  // installed runtime and is fetched again.
  test::write_file(state->data_dir / "java" / "17" / "old" / "lib" / "x", "half-deleted");
  test::write_file(state->data_dir / "java" / "17.tmp" / "junk", "crash");
  auto exe = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_TRUE(exe) << exe.error().display();
  // The exact tree shows that the old folder was replaced instead of merged and that neither
  // 17.tmp nor the archive remains.
  EXPECT_EQ(test::tree_of(state->data_dir / "java"),
            (std::vector<std::string>{"17/", "17/jdk-17.0.99+1-jre/", "17/jdk-17.0.99+1-jre/bin/",
                                      "17/jdk-17.0.99+1-jre/bin/java", "17/jdk-17.0.99+1-jre/legal/",
                                      "17/jdk-17.0.99+1-jre/legal/java.base/", "17/jdk-17.0.99+1-jre/legal/java.base/LICENSE",
                                      "17/jdk-17.0.99+1-jre/legal/java.se/", "17/jdk-17.0.99+1-jre/legal/java.se/LICENSE",
                                      "17/jdk-17.0.99+1-jre/release"}));
}

// The unpacked folder is moved into place before java is looked for, so it stays there after the
// error. A later call does not take it for a runtime, since the search finds no executable in it.
TEST_F(AdoptiumFixture, ArchiveWithoutJavaStaysInPlace) {
  mock.archive = test::make_tar_gz({{"jdk/readme.txt", "no runtime here"}});
  // Built anew because the checksum and size have to describe the replaced archive.
  mock.answers["jre"] = {200, mock.asset(core::hash::sha256_hex(mock.archive))};
  auto r = java::ensure_java_runtime(*state, 17, reporter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Java 17 wurde entpackt, aber java nicht gefunden.");
  EXPECT_TRUE(fs::exists(state->data_dir / "java" / "17" / "jdk" / "readme.txt"));
}

TEST_F(AdoptiumFixture, TwoCallsForOneMajorEndWithOneGoodRuntime) {
  mock.answers["jre"] = {200, mock.asset(core::hash::sha256_hex(mock.archive))};
  // The second call reports to a sink of its own, so the two threads do not write to the same
  // recorder.
  test::RecordingSink s2;
  download::ProgressReporter r2{s2, "other"};
  // launch::async forces a thread for each call; with the default policy they could run one after
  // the other at get(), and nothing would be tested at once.
  auto a = std::async(std::launch::async, [&] { return java::ensure_java_runtime(*state, 17, reporter); });
  auto b = std::async(std::launch::async, [&] { return java::ensure_java_runtime(*state, 17, r2); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra) << ra.error().display();
  ASSERT_TRUE(rb) << rb.error().display();
  EXPECT_EQ(*ra, *rb);
  EXPECT_TRUE(fs::is_regular_file(*ra));
  // The second call waits for the first and then finds the finished runtime. Two independent
  // downloads would make four requests.
  EXPECT_EQ(mock.requests.size(), 2u);  // one query, one archive
  EXPECT_FALSE(fs::exists(state->data_dir / "java" / "17.tmp"));
}

}  // namespace
}  // namespace qt::java
