// Maven coordinates and library URLs.
#include <gtest/gtest.h>

#include "meta/maven.hpp"

namespace qt::meta {
namespace {

// The extension is cut off at the first "@" before the rest is split at ":". So "a@zip:b:c" leaves
// only "a" and has no path, while "a:b:c@x@y" gets the extension "x@y". A fifth part is ignored,
// and an empty classifier still adds its hyphen, as in "b-c-.jar".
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
  // These come as ready relative paths instead of coordinates. A drive prefix is refused only at
  // the start, so the colon inside "x/y:z.jar" below is allowed.
  for (const char* bad : {"../x.jar", "/etc/passwd", "a//b.jar", "a/./b.jar", "C:/x.jar", "c:x.jar", "a\\b.jar", ""})
    EXPECT_FALSE(library_file_under(root, bad)) << bad;
  EXPECT_EQ(*library_file_under(root, "x/y:z.jar"), root / "x/y:z.jar");
}

// Slashes at the end of the base are trimmed and one is added, but a backslash there stays. In the
// relative part backslashes become slashes before each segment is percent-encoded. Nothing counts
// as already encoded: "%2F" turns into "%252F". A leading slash is kept and gives a double one.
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
      {"https://r/", "a b/c?d#e.jar", "https://r/a%20b/c%3Fd%23e.jar"},
      {"https://r/x?", "a\\%2F/1+2:3.jar", "https://r/x?/a/%252F/1%2B2%3A3.jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_library_url(c.base, std::string_view(c.relative)), c.url) << c.base;
  EXPECT_EQ(join_library_url("https://r", *maven_path("a:b:1")), "https://r/a/b/1/b-1.jar");
}

}  // namespace
}  // namespace qt::meta
