#include "shell/assets.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

TEST(Assets, OnlyAddressesOfOurOriginHaveAPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"quarrytide://app/index.html", "/index.html"},
      {"quarrytide://app/assets/index-AbC12345.js?v=1#x", "/assets/index-AbC12345.js"},
      {"quarrytide://app", "/"},
      {"quarrytide://app/", "/"},
      {"quarrytide://app?x", "/"},
      {"quarrytide://apple/index.html", std::nullopt},
      {"quarrytide://app:80/index.html", std::nullopt},
      {"quarrytide://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_path_of(c.uri), c.path) << c.uri;
}

TEST(Assets, OwnPagesAreOursAndTheDevelopmentServersOnlyInADevelopmentBuild) {
  EXPECT_TRUE(is_own_page("quarrytide://app/index.html", ""));
  EXPECT_FALSE(is_own_page("http://localhost:1420/", ""));
  EXPECT_TRUE(is_own_page("http://localhost:1420/", "http://localhost:1420/"));
  EXPECT_FALSE(is_own_page("http://localhost:14200/", "http://localhost:1420/"));
  EXPECT_FALSE(is_own_page("https://example.org/", "http://localhost:1420/"));
  EXPECT_FALSE(is_own_page("", ""));
}

TEST(Assets, RootAndFolderAddressesMeanTheirIndexPage) {
  EXPECT_EQ(table_key("/"), "/index.html");
  EXPECT_EQ(table_key(""), "/index.html");
  EXPECT_EQ(table_key("/assets/"), "/assets/index.html");
  EXPECT_EQ(table_key("/assets/Skins-12345678.js"), "/assets/Skins-12345678.js");
  EXPECT_EQ(table_key("/skins"), "/skins");  // no fallback: unknown paths are not found
}

TEST(Assets, ContentTypesByExtension) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type("/assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type("/icon.png"), "image/png");
  EXPECT_EQ(mime_type("/font.woff2"), "font/woff2");
  EXPECT_EQ(mime_type("/a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(mime_type("/README"), "application/octet-stream");
}

// A table of one file, stored as an uncompressed Brotli stream (metablock
// header by hand), looked up through the perfect-hash slots.
TEST(Assets, LooksUpExactPathsAndInflates) {
  // "hi" as a Brotli stream: WBITS=16 (bit 0), ISLAST=0 uncompressed metablock
  // of 2 bytes, then an empty last metablock.
  static const unsigned char stream[] = {0x10, 0x00, 0x10, 'h', 'i', 0x03};
  static const EmbeddedFile files[] = {{"/index.html", stream, sizeof stream, 2}};
  const std::string_view key = "/index.html";
  static int32_t slots[3] = {-1, -1, -1};
  slots[table_hash(7, key) % 3] = 0;
  const FileTable table{files, 1, slots, 3, 7};

  auto page = load_asset(table, "/");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ((*page)->bytes, "hi");
  EXPECT_EQ((*page)->mime, "text/html");

  auto missing = load_asset(table, "/index.htm");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // A damaged entry is an error, not an empty page.
  static const EmbeddedFile broken[] = {{"/index.html", stream, 3, 2}};
  const FileTable bad{broken, 1, slots, 3, 7};
  EXPECT_FALSE(load_asset(bad, "/index.html").has_value());
}

}  // namespace
}  // namespace qt::shell
