#pragma once
// What the page may call of the shell's built-in commands, and which
// addresses the link opener may open. Constant data, compiled in.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qt::shell {

// One way a built-in command is granted.
struct AccessEntry {
  bool local_only = true;               // only the application's own pages
  std::vector<std::string> windows;     // glob patterns of window labels
  std::vector<std::string> webviews;    // glob patterns of web-view labels (none granted)
};

class AccessTable {
 public:
  // The table of the one grant of window "main".
  static const AccessTable& app();

  // Whether `key` ("plugin:dialog|open") may run for a call from window
  // `window_label`, made by one of our own pages (`own_page`) or not.
  bool allows(std::string_view key, std::string_view window_label, bool own_page) const;

  const std::map<std::string, std::vector<AccessEntry>, std::less<>>& entries() const { return table_; }

 private:
  std::map<std::string, std::vector<AccessEntry>, std::less<>> table_;
};

// Glob match over the whole text: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether `url` is in the link opener's address scope ("mailto:*", "tel:*",
// "http://*", "https://*").
bool opener_url_allowed(std::string_view url);

// Refusal texts of the access check and the opener's scope.
std::string acl_refusal(std::string_view key);
std::string url_refusal(std::string_view url);

}  // namespace qt::shell
