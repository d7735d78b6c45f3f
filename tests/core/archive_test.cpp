#include "core/archive.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>

#include "instances/zip_test_support.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt {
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

}  // namespace
}  // namespace qt
