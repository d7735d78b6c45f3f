// Maven coordinates, library URLs and archive entries.
#include <gtest/gtest.h>

#include "instances/zip_test_support.hpp"
#include "meta/maven.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::meta {
namespace {

TEST(MavenPath, Table) {
  struct Case {
    const char* coordinate;
    const char* path;  // nullptr: none
  } cases[] = {
      {"net.minecraftforge:forge:1.12.2-14.23.5.2860", "net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860.jar"},
      {"net.minecraftforge:forge:1.12.2-14.23.5.2860:universal",
       "net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860-universal.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.16.5@zip", "de/oceanlabs/mcp/mcp_config/1.16.5/mcp_config-1.16.5.zip"},
      {"a", nullptr},
      {"a:b", nullptr},
      {"", nullptr},
      {"a:b:c", "a/b/c/b-c.jar"},
      {"a:b:c:d:e", "a/b/c/b-c-d.jar"},
      {"a:b:c:", "a/b/c/b-c-.jar"},
      {"a:b:c:d@zip", "a/b/c/b-c-d.zip"},
      {"a@zip:b:c", nullptr},
      {"a:b:c@x@y", "a/b/c/b-c.x@y"},
      {"org..example:b:c", "org/example/b/c/b-c.jar"},
  };
  for (const auto& c : cases) {
    auto p = maven_path(c.coordinate);
    if (!c.path) {
      EXPECT_FALSE(p) << c.coordinate;
    } else {
      ASSERT_TRUE(p) << c.coordinate;
      EXPECT_EQ(p->generic_string(), c.path) << c.coordinate;
    }
  }
}

TEST(MavenPath, LibraryFilesStayInTheStore) {
  const std::filesystem::path root = "/data/meta/libraries";
  EXPECT_EQ(libraries_dir("/data"), root);
  EXPECT_EQ(*library_file(root, "a.b:c:1"), root / "a/b/c/1/c-1.jar");
  // Empty group segments add no folder, so ".." as a group stays inside.
  EXPECT_EQ(*library_file(root, "..:x:1"), root / "x/1/x-1.jar");
  for (const char* bad : {"a:b/../..:1", "a:..:1", "a:b:..", "a:b:1:/../../../x", "a:b:1@/../../x", "a\\b:c:1", "a:b"})
    EXPECT_FALSE(library_file(root, bad)) << bad;
  for (const char* bad : {"../x.jar", "/etc/passwd", "a//b.jar", "a/./b.jar", "C:/x.jar", "c:x.jar", "a\\b.jar", ""})
    EXPECT_FALSE(library_file_under(root, bad)) << bad;
  EXPECT_EQ(*library_file_under(root, "x/y:z.jar"), root / "x/y:z.jar");
}

TEST(JoinLibraryUrl, Table) {
  struct Case {
    const char* base;
    const char* relative;
    const char* url;
  } cases[] = {
      {"https://libraries.minecraft.net/", "a/b/c/b-c.jar", "https://libraries.minecraft.net/a/b/c/b-c.jar"},
      {"https://maven.minecraftforge.net", "a/b.jar", "https://maven.minecraftforge.net/a/b.jar"},
      {"https://r//", "a/b.jar", "https://r/a/b.jar"},
      {"https://r\\", "a/b.jar", "https://r\\/a/b.jar"},
      {"https://r/", "a\\b\\c.jar", "https://r/a/b/c.jar"},
      {"https://r/", "/a.jar", "https://r//a.jar"},
      {"", "a.jar", "/a.jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_library_url(c.base, std::string_view(c.relative)), c.url) << c.base;
  EXPECT_EQ(join_library_url("https://r", *maven_path("a:b:1")), "https://r/a/b/1/b-1.jar");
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

}  // namespace
}  // namespace qt::meta
