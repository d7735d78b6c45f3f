#include "core/archive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>

#include <fmt/format.h>

#include "support/instances_support.hpp"
#include "support/zip_test_support.hpp"
#include "support/mirror.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"

namespace qt::core {
namespace {

using test::ArchiveItem;

struct Read {
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

Result<Read> read_all(ArchiveReader reader) {
  Read out;
  while (auto e = TRY(reader.next())) {
    out.names.push_back(e->name);
    std::string bytes;
    TRY(reader.read_data([&](std::string_view chunk) {
      bytes.append(chunk);
      return true;
    }));
    out.contents.push_back(bytes);
  }
  return out;
}

// Runs `f` with this thread in a UTF-8 locale (for writing archives whose
// names libarchive marks as UTF-8).
template <class F>
auto in_utf8_locale(F f) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t before = loc ? uselocale(loc) : static_cast<locale_t>(nullptr);
  auto r = f();
  if (loc) {
    uselocale(before);
    freelocale(loc);
  }
  return r;
}

// Names come out as the archive's UTF-8 bytes while the process runs in the
// plain C locale, for zip entries with the UTF-8 flag and for pax paths.
TEST(ArchiveReader, NamesAreUtf8BytesInTheCLocale) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  test::TempHome home;
  const std::string name = "saves/Wörld/ä€😀.txt";
  auto zip = test::raw_zip({{name, "zip data"}, {"link", "saves/Wörld", 0120777}});
  auto zip_file = home.root() / "names.zip";
  test::write_file(zip_file, zip);

  auto check = [&](Result<ArchiveReader> opened) {
    ASSERT_TRUE(opened) << opened.error().display();
    auto first = opened->next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->name, name);
    auto second = opened->next();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->type, ArchiveEntry::Type::Symlink);
    EXPECT_EQ((*second)->link, "saves/Wörld");
  };
  check(ArchiveReader::over_memory(zip, ArchiveReader::Kind::Zip));
  check(ArchiveReader::open(zip_file, ArchiveReader::Kind::Zip));

  auto tar = in_utf8_locale([&] { return test::make_tar_gz({{name, "tar data"}}); });
  auto read = read_all(*ArchiveReader::over_memory(tar, ArchiveReader::Kind::TarGz));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->names, std::vector<std::string>{name});
  EXPECT_EQ(read->contents, std::vector<std::string>{"tar data"});
}

TEST(ArchiveReader, FaultsAndTheirKinds) {
  test::TempHome home;
  auto missing = ArchiveReader::open(home.root() / "none.zip", ArchiveReader::Kind::Zip);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  for (auto kind : {ArchiveReader::Kind::Zip, ArchiveReader::Kind::TarGz}) {
    auto garbage = ArchiveReader::over_memory("not an archive at all", kind);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind(), ErrorKind::Zip);
  }

  // A CRC mismatch is damaged data, not a warning to read past.
  auto bad = read_all(*ArchiveReader::over_memory(test::raw_zip({{"a.txt", "data", 0100644, true}}),
                                                  ArchiveReader::Kind::Zip));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::Io);

  // Encrypted entries say so in their header and cannot be decoded.
  auto encrypted = test::make_zip({{"a.txt", "secret"}}, true);
  auto reader = ArchiveReader::over_memory(encrypted, ArchiveReader::Kind::Zip);
  ASSERT_TRUE(reader);
  auto entry = reader->next();
  ASSERT_TRUE(entry && *entry);
  EXPECT_TRUE((*entry)->encrypted);
  auto data = reader->read_data([](std::string_view) { return true; });
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind(), ErrorKind::Zip) << data.error().display();
}

// An entry hands out at most the bytes its header declares: data that runs
// past them (a lying size, stored or deflated) stops at the limit with Io,
// before the surplus reaches the sink or the file.
TEST(ArchiveReader, DataNeverRunsPastTheDeclaredSize) {
  test::TempHome home;
  const std::string big(1 << 20, 'z');
  struct Case {
    const char* what;
    test::RawEntry entry;
    bool lies;
  };
  const Case cases[] = {
      {"stored, honest", {"a", "hello", 0100644, false, std::nullopt, false}, false},
      {"deflated, honest", {"a", big, 0100644, false, std::nullopt, true}, false},
      {"empty", {"a", "", 0100644, false, std::nullopt, true}, false},
      {"stored, lying", {"a", big, 0100644, false, 1000, false}, true},
      {"deflated, lying", {"a", big, 0100644, false, 1000, true}, true},
      {"deflated, declares nothing", {"a", big, 0100644, false, 0, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zip = test::raw_zip({c.entry});
    uint64_t declared = c.entry.declared_size.value_or(static_cast<uint32_t>(c.entry.data.size()));

    auto reader = *ArchiveReader::over_memory(zip, ArchiveReader::Kind::Zip);
    auto entry = **reader.next();
    EXPECT_EQ(entry.size, std::optional<uint64_t>(declared));
    std::string seen;
    auto read = reader.read_data([&](std::string_view chunk) {
      seen.append(chunk);
      return true;
    });
    EXPECT_LE(seen.size(), declared);
    if (c.lies) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), ErrorKind::Io) << read.error().display();
    } else {
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(seen, c.entry.data);
    }

    auto file = home.root() / "out.bin";
    auto again = *ArchiveReader::over_memory(zip, ArchiveReader::Kind::Zip);
    ASSERT_TRUE(*again.next());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    auto copied = again.copy_data_to(fd);
    ::close(fd);
    EXPECT_EQ(copied.has_value(), !c.lies);
    EXPECT_LE(std::filesystem::file_size(file), declared);
  }

  // A tar header's size is the entry's size too.
  auto tar = *ArchiveReader::over_memory(test::make_tar_gz({{"t.txt", "tar data"}}), ArchiveReader::Kind::TarGz);
  EXPECT_EQ((**tar.next()).size, std::optional<uint64_t>(8));
}

TEST(ArchiveReader, FoldersByTypeOrTrailingSeparator) {
  auto zip = test::make_zip({{"dir/", "", ArchiveItem::Kind::Dir}, {"file", "x"}});
  auto reader = *ArchiveReader::over_memory(zip, ArchiveReader::Kind::Zip);
  auto dir = **reader.next();
  auto file = **reader.next();
  EXPECT_TRUE(dir.is_folder());
  EXPECT_FALSE(file.is_folder());
  ArchiveEntry by_name{.name = "odd\\"};
  EXPECT_TRUE(by_name.is_folder());
}

TEST(ReadZipEntryString, ExactNamesAsLossyText) {
  test::TempHome home;
  auto write_zip = [&](const std::vector<test::RawEntry>& entries, const std::string& name) {
    test::write_file(home.root() / name, test::raw_zip(entries));
    return home.root() / name;
  };
  auto zip = write_zip({{"dir/file.txt", "x"},
                        {"latin1.txt", "gr\xFC\xDF"},
                        {"bom.json", "\xEF\xBB\xBF{}"},
                        {"empty.txt", ""},
                        {"Wörld.txt", "ü"}},
                       "in.zip");
  EXPECT_EQ(**read_zip_entry_string(zip, "dir/file.txt"), "x");
  EXPECT_FALSE(*read_zip_entry_string(zip, "file.txt"));
  EXPECT_FALSE(*read_zip_entry_string(zip, "DIR/file.txt"));
  EXPECT_EQ(**read_zip_entry_string(zip, "latin1.txt"), "gr\uFFFD\uFFFD");
  EXPECT_EQ(**read_zip_entry_string(zip, "bom.json"), "\uFEFF{}");
  EXPECT_EQ(**read_zip_entry_string(zip, "empty.txt"), "");
  EXPECT_EQ(**read_zip_entry_string(zip, "Wörld.txt"), "ü");
  test::write_file(home.root() / "plain.zip", "no archive");
  EXPECT_EQ(read_zip_entry_string(home.root() / "plain.zip", "x").error().kind(), ErrorKind::Zip);
  EXPECT_EQ(read_zip_entry_string(home.root() / "none.zip", "x").error().kind(), ErrorKind::Io);
  auto damaged = write_zip({{"a.txt", "data", 0100644, true}}, "damaged.zip");
  EXPECT_EQ(read_zip_entry_string(damaged, "a.txt").error().kind(), ErrorKind::Io);
}

// A text entry is read whole only within its bound: one that declares more
// is refused before its data is read, and the bound holds to the byte.
TEST(ReadZipEntryString, BoundedByTheLimitItIsReadWith) {
  test::TempHome home;
  constexpr uint64_t kMiB = 1 << 20;
  const auto zip = home.root() / "index.zip";
  test::write_file(zip, test::raw_zip({{"exact.json", std::string(kMiB, ' ')}, {"over.json", std::string(kMiB + 1, ' ')}}));
  EXPECT_EQ((**read_zip_entry_string(zip, "exact.json", kMiB)).size(), kMiB);
  auto over = read_zip_entry_string(zip, "over.json", kMiB);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "Archiv-Fehler: over.json ist zu groß (über 1 MiB).");
  EXPECT_EQ(kMaxEntryTextBytes, 16 * kMiB);
  EXPECT_EQ((**read_zip_entry_string(zip, "over.json")).size(), kMiB + 1);
}

// Before an archive is unpacked: what it states against the room left (a
// tenth kept free, at least 64 MiB, at most 1 GiB) and against its own size
// as a whole.
TEST(UnpackBudget, ReserveSpaceAndRatio) {
  constexpr uint64_t kMiB = 1 << 20, kGiB = 1 << 30;
  struct Reserve {
    uint64_t bytes, kept;
  } reserves[] = {
      {0, 64 * kMiB},                // an empty import still leaves room
      {50 * kMiB, 64 * kMiB},        // a small import on a fairly full disk
      {640 * kMiB, 64 * kMiB},       // where a tenth reaches the floor
      {1000 * kMiB, 100 * kMiB},     // a tenth
      {10 * kGiB, kGiB},             // where a tenth reaches the ceiling
      {20 * kGiB, kGiB},             // never more
      {UINT64_MAX, kGiB},
  };
  for (const auto& r : reserves) EXPECT_EQ(unpack_reserve(r.bytes), r.kept) << r.bytes;
  EXPECT_EQ(add_capped(UINT64_MAX - 1, 5), UINT64_MAX);

  // The files and the reserve are named apart; both must fit.
  EXPECT_TRUE(check_unpack_space(5 * kMiB, 64 * kMiB, 69 * kMiB));
  EXPECT_EQ(check_unpack_space(5 * kMiB + 1, 64 * kMiB, 69 * kMiB).error().display(),
            "Nicht genug Speicherplatz für den Import: 6 MB für die Dateien und 64 MB Reserve benötigt, 69 MB frei.");
  EXPECT_EQ(check_unpack_space(UINT64_MAX, kGiB, 5 * kMiB + kMiB - 1).error().display(),
            fmt::format("Nicht genug Speicherplatz für den Import: {} MB für die Dateien und 1024 MB Reserve "
                        "benötigt, 5 MB frei.",
                        UINT64_MAX / kMiB));

  struct Case {
    uint64_t stated, archive;
    bool refused;
  } cases[] = {
      {kGiB, 1, false},                        // up to 1 GiB any ratio passes
      {kGiB + 1, 1, true},                     // beyond it, a bomb
      {2 * kGiB, 2 * kGiB / 200 + 1, false},   // 199.99:1
      {2 * kGiB, 2 * kGiB / 200 - 1, true},    // 200.00…:1
      {6 * kGiB, 6 * kMiB, true},              // six GiB of zeros in six MiB
      {UINT64_MAX, UINT64_MAX, false},
  };
  for (const auto& c : cases) {
    auto r = check_unpack_ratio(c.stated, c.archive);
    EXPECT_EQ(!r, c.refused) << c.stated << " from " << c.archive;
  }
  EXPECT_EQ(check_unpack_ratio(6 * kGiB, 6 * kMiB).error().display(),
            "Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe (6144 MB aus 6 MB, höchstens das 200-Fache).");
}

TEST(ExtractZipEntry, CopiesOneEntry) {
  test::TempHome home;
  auto zip = home.root() / "installer.jar";
  std::string big(200000, 'x');
  test::write_file(zip, test::make_zip({{"install_profile.json", "{}"}, {"maven/net/x/x-1.jar", big}, {"data/Client.lzma", "c"}}));

  auto target = home.root() / "out" / "deep" / "x-1.jar";
  auto r = extract_zip_entry_to_file(zip, "maven/net/x/x-1.jar", target);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(*r);
  EXPECT_EQ(test::read_file(target), big);

  // Replaces what is there.
  test::write_file(home.root() / "profile.json", "old content");
  ASSERT_TRUE(*extract_zip_entry_to_file(zip, "install_profile.json", home.root() / "profile.json"));
  EXPECT_EQ(test::read_file(home.root() / "profile.json"), "{}");

  // Exact, case-sensitive names; an absent entry creates nothing.
  auto none = extract_zip_entry_to_file(zip, "Install_Profile.json", home.root() / "new" / "p.json");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(std::filesystem::exists(home.root() / "new"));
}

TEST(ExtractZipEntry, Failures) {
  test::TempHome home;
  auto missing = extract_zip_entry_to_file(home.root() / "nope.jar", "a", home.root() / "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  test::write_file(home.root() / "text.jar", "this is not an archive at all");
  auto not_zip = extract_zip_entry_to_file(home.root() / "text.jar", "a", home.root() / "a");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().kind(), ErrorKind::Zip);

  // A damaged entry (bytes changed after writing) fails its CRC check.
  auto zip = home.root() / "damaged.jar";
  std::string bytes = test::raw_zip({{"a.txt", std::string(5000, 'a')}});
  auto at = bytes.find(std::string(100, 'a'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 50] = 'b';
  test::write_file(zip, bytes);
  auto damaged = extract_zip_entry_to_file(zip, "a.txt", home.root() / "a.txt");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), ErrorKind::Io);
}

// An installer of about 1 MiB whose entry inflates to 1 GiB: where the free
// space cannot hold the entry and what is kept free beside it, nothing is
// written; where it can, the entry is streamed to disk and memory grows by a
// small part of it. An entry that holds more than it states leaves nothing.
TEST(ExtractZipEntry, LargeEntriesAreStreamedWithinTheFreeSpace) {
  constexpr uint64_t kMiB = uint64_t{1} << 20, kGiB = uint64_t{1} << 30;
  test::TempHome home;
  const auto zeros = test::deflate_repeated('\0', kGiB);
  const auto jar = home.root() / "installer.jar";
  test::write_file(jar, test::raw_zip({{"install_profile.json", "{}"},
                                       {"data/client.lzma", "", 0100644, false, std::nullopt, false, &zeros},
                                       {"lies.txt", std::string(5000, 'l'), 0100644, false, 1000}}));
  ASSERT_LT(std::filesystem::file_size(jar), 2 * kMiB);
  const auto libraries = home.root() / "libraries";
  const auto target = libraries / "net" / "x" / "client.lzma";
  const uint64_t needed = kGiB + unpack_reserve(kGiB);
  std::vector<std::filesystem::path> asked;
  auto free_of = [&](uint64_t bytes) {
    return [&asked, bytes](const std::filesystem::path& p) -> Result<uint64_t> {
      asked.push_back(p);
      return bytes;
    };
  };

  auto refused = extract_zip_entry_to_file(jar, "data/client.lzma", target, free_of(needed - 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), check_unpack_space(kGiB, unpack_reserve(kGiB), needed - 1).error().display());
  EXPECT_EQ(asked, std::vector<std::filesystem::path>{home.root()});  // where the target will be
  EXPECT_FALSE(std::filesystem::exists(libraries));

  test::reset_peak_memory();
  const uint64_t before_kib = test::peak_memory_kib();
  auto written = extract_zip_entry_to_file(jar, "data/client.lzma", target, free_of(needed));
  const uint64_t growth_kib = test::peak_memory_kib() - before_kib;
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_TRUE(*written);
  EXPECT_EQ(std::filesystem::file_size(target), kGiB);
  EXPECT_EQ(test::tree(target.parent_path()), std::set<std::string>{"client.lzma"});
  EXPECT_LT(growth_kib * 1024, 64 * kMiB);
  ::testing::Test::RecordProperty("peak_growth_kib", std::to_string(growth_kib));
  std::filesystem::remove(target);

  auto lie = extract_zip_entry_to_file(jar, "lies.txt", target, free_of(needed));
  ASSERT_FALSE(lie);
  EXPECT_EQ(lie.error().kind(), ErrorKind::Io);
  EXPECT_EQ(test::tree(target.parent_path()), std::set<std::string>{});
}

}  // namespace
}  // namespace qt::core
