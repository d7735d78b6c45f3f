/*
 * Checks how pages built into the program are found and served, and what those pages may connect
 * to. An address of the program's own origin becomes a path, the path a table key, and the key
 * leads through a hash slot to a compressed entry that is inflated and given a content type. Each
 * of these steps is tested alone, and the last test runs from path to bytes on a small table made
 * by hand. The others cover which pages count as own and how a service address changes the content
 * security policy.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

// Query and fragment are cut off, and an address without a path means "/". The host must end right
// after "app", so "apple" and a port are both refused.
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
  // 14200 begins with 1420, so comparing only up to the port digits would let a different server
  // through.
  EXPECT_FALSE(is_own_page("http://localhost:14200/", "http://localhost:1420/"));
  EXPECT_FALSE(is_own_page("https://example.org/", "http://localhost:1420/"));
  // An empty development address means there is none; it must not match an empty page address.
  EXPECT_FALSE(is_own_page("", ""));
}

TEST(Assets, RootAndFolderAddressesMeanTheirIndexPage) {
  EXPECT_EQ(table_key("/"), "/index.html");
  EXPECT_EQ(table_key(""), "/index.html");
  // Every path ending in a slash gets "index.html" appended.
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
  // The dot belongs to the folder, so only the last part of the path may supply the extension.
  EXPECT_EQ(mime_type("/a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(mime_type("/README"), "application/octet-stream");
}

TEST(Assets, ThePolicyWithoutAServiceAddress) {
  EXPECT_EQ(content_security_policy(std::nullopt),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https: http://127.0.0.1:* http://localhost:*; "
            "connect-src 'self' http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:*; "
            "frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'");
}

// The service's origin joins connect-src in its http and WebSocket forms; an
// address that is not a plain http(s) origin adds nothing, whatever it holds.
TEST(Assets, ThePolicyAllowsTheServiceByItsOriginOnly) {
  const std::string loopback = "ws://localhost:*";
  const std::string plain = content_security_policy(std::nullopt);
  // Returns what the service address added to connect-src. Without one that list ends in the
  // loopback source, so everything between it and the next ';' is the addition, leading space
  // included.
  auto connect_tail = [&](const std::string& url) {
    std::string policy = content_security_policy(url);
    auto from = policy.find(loopback) + loopback.size();
    std::string tail = policy.substr(from, policy.find(';', from) - from);
    // Nothing else in the policy changes.
    std::string rest = policy;
    // With the addition cut out, the policy must equal the plain one, which also catches text that
    // slipped into another directive.
    rest.erase(from, tail.size());
    EXPECT_EQ(rest, plain) << url;
    return tail;
  };
  // Scheme and host come out in lower case, a given port is kept, and path, query and fragment are
  // dropped. A ';' in the address could otherwise end connect-src and start a directive of its
  // own, and a space could add a source. An empty port, one with a letter and one of seven digits
  // are refused too.
  struct Case {
    const char* url;
    const char* sources;
  } cases[] = {
      {"https://api.quarrytide.net", " https://api.quarrytide.net wss://api.quarrytide.net"},
      {"http://127.0.0.1:8080/base/", " http://127.0.0.1:8080 ws://127.0.0.1:8080"},
      {"HTTPS://Api.Example.COM:443/x?y#z", " https://api.example.com:443 wss://api.example.com:443"},
      {"http://192.168.1.20:9000", " http://192.168.1.20:9000 ws://192.168.1.20:9000"},
      {"", ""},
      {"ftp://host", ""},
      {"javascript:alert(1)", ""},
      {"https://", ""},
      {"https://host;script-src *", ""},
      {"https://host 'unsafe-eval'", ""},
      {"https://host,https://other", ""},
      {"https://user@host", ""},
      {"https://host:", ""},
      {"https://host:12a", ""},
      {"https://host:1234567", ""},
      {"https://host:443;x", ""},
      {"http://[::1]:9000", ""},  // no address literals in a host source
      {"https://under_score.example", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_tail(c.url), c.sources) << c.url;
}

// A table of one file, stored as an uncompressed Brotli stream (metablock
// header by hand), looked up through the perfect-hash slots.
TEST(Assets, LooksUpExactPathsAndInflates) {
  // "hi" as a Brotli stream: WBITS=16 (bit 0), ISLAST=0 uncompressed metablock
  // of 2 bytes, then an empty last metablock.
  static const unsigned char stream[] = {0x10, 0x00, 0x10, 'h', 'i', 0x03};
  // The entry gives the path, the packed bytes and their length, then the inflated length, 2 for
  // "hi".
  static const EmbeddedFile files[] = {{"/index.html", stream, sizeof stream, 2}};
  const std::string_view key = "/index.html";
  static int32_t slots[3] = {-1, -1, -1};
  // A slot holds an index into `files`, or -1 when empty. Seed 7 and the slot count 3 must be the
  // same here and in the `FileTable`, or the lookup goes to a different slot.
  slots[table_hash(7, key) % 3] = 0;
  const FileTable table{files, 1, slots, 3, 7};

  auto page = load_asset(table, "/");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ((*page)->bytes, "hi");
  EXPECT_EQ((*page)->mime, "text/html");

  // Whichever slot this path hashes to, it must not be found: landing on the used slot is no match
  // until the stored path is equal.
  auto missing = load_asset(table, "/index.htm");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // A damaged entry is an error, not an empty page.
  static const EmbeddedFile broken[] = {{"/index.html", stream, 3, 2}};
  // The slots can be reused because path, seed and slot count are unchanged. Only the packed
  // length differs: 3 of 6 bytes, which ends the stream before 'h'.
  const FileTable bad{broken, 1, slots, 3, 7};
  EXPECT_FALSE(load_asset(bad, "/index.html").has_value());
}

}  // namespace
}  // namespace qt::shell
