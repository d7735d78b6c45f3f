/*
 * Checks what a page may ask of the program and which addresses may be opened from it. The access
 * table maps a command key to a list of grants, and a call passes only if its key, its window and
 * the origin of its page all fit. The table is only read here, so the tests need no order. The
 * rest covers the pattern matcher, the address schemes the opener accepts, and the wording of both
 * refusals.
 */
#include "shell/access.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

TEST(AccessTable, HoldsTheGrantOfWindowMain) {
  const auto& table = AccessTable::app().entries();
  // Keys and grants are counted apart: 98 keys carry 99 grants because one key has two. A new
  // grant for a known key changes only the second number.
  size_t entries = 0;
  for (const auto& [key, list] : table) entries += list.size();
  EXPECT_EQ(table.size(), 98u);
  EXPECT_EQ(entries, 99u);
  // Granted twice: by the opener's default set and on its own.
  EXPECT_EQ(table.at("plugin:opener|reveal_item_in_dir").size(), 2u);
  for (const auto& [key, list] : table)
    for (const auto& e : list) {
      EXPECT_TRUE(e.local_only) << key;
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
    }
}

TEST(AccessTable, AllowsOnlyGrantedCommandsFromOurPagesInWindowMain) {
  const auto& acl = AccessTable::app();
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url",
                          "plugin:opener|reveal_item_in_dir", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:window|inner_size", "plugin:window|title", "plugin:log|log", "plugin:app|version"})
    EXPECT_TRUE(acl.allows(key, "main", true)) << key;

  // Besides real commands without a grant, the list holds near misses: an empty command name, a
  // trailing space, a missing "plugin:" prefix. A key has to match exactly.
  for (const char* key : {"plugin:window|set_size", "plugin:window|close", "plugin:webview|create_webview_window",
                          "plugin:opener|open_path", "plugin:app|exit", "plugin:app|default_window_icon",
                          "plugin:dialog|", "plugin:dialog|open ", "dialog|open", "app_info", ""})
    EXPECT_FALSE(acl.allows(key, "main", true)) << key;

  // A remote page, or another window, gets nothing.
  EXPECT_FALSE(acl.allows("plugin:dialog|open", "main", false));
  EXPECT_FALSE(acl.allows("plugin:dialog|open", "other", true));
  // "main2" shows that the window label is not compared as a prefix.
  EXPECT_FALSE(acl.allows("plugin:dialog|open", "main2", true));
}

// `*` takes any run of characters, even an empty one, and `?` exactly one. For "*b*b" on "abab"
// each star takes one "a".
TEST(Glob, MatchesWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},          {"main", "mai", false},       {"main", "mainx", false},
      {"*", "", true},                 {"a*c", "abbbc", true},       {"a*c", "abbbd", false},
      {"a?c", "abc", true},            {"a?c", "ac", false},         {"*b*b", "abab", true},
      {"https://*", "https://", true}, {"https://*", "http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Schemes are compared as written: capitals or a leading space are enough for a refusal, as is a
// scheme outside the list.
TEST(OpenerScope, AllowsMailTelHttpAndHttpsOnly) {
  for (const char* url : {"https://example.org/a?b=c", "http://127.0.0.1:8080/", "mailto:someone@example.org",
                          "tel:+49123"})
    EXPECT_TRUE(opener_url_allowed(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quarrytide://app/index.html",
                          "HTTPS://EXAMPLE.ORG", " https://example.org", "ftp://example.org", "data:text/html,x", ""})
    EXPECT_FALSE(opener_url_allowed(url)) << url;
  EXPECT_EQ(url_refusal("file:///x"), "Not allowed to open url file:///x");
  EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace qt::shell
