/*
 * Decides whether a window may run a command and whether a URL may be opened, and words the
 * refusals. The grant list is expanded once into a table keyed by extension and command, and
 * allows() looks a key up there before it checks the page and the window label. Window labels and
 * URLs both go through glob_match(). The refusal texts are built separately from the checks, which
 * only answer yes or no.
 */
#include "shell/access.hpp"

#include <fmt/format.h>

namespace qt::shell {

namespace {

// A permission set of the grant: the extension part of the command key and
// the commands the set allows.
struct PermissionSet {
  const char* extension;
  std::vector<const char*> commands;
};

// The grant of window "main", in its order: the default sets of the nine core
// parts, of the dialog, log and opener extensions, and the opener's
// "allow-reveal-item-in-dir" once more.
const std::vector<PermissionSet>& grant() {
  // Built on the first call and kept for the life of the program. A command must be listed here to
  // get into the table; an extension may appear in several sets, which adds entries under the same
  // key.
  static const std::vector<PermissionSet> sets = {
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"resources", {"close"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"dialog", {"message", "open", "save"}},
      {"log", {"log"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"opener", {"reveal_item_in_dir"}},
  };
  return sets;
}

}  // namespace

const AccessTable& AccessTable::app() {
  // The lambda runs once, and C++ makes other threads wait until it is done. "event" with "listen"
  // becomes the key "plugin:event|listen". Entries are appended, so
  // "plugin:opener|reveal_item_in_dir", granted by two sets, ends up with two.
  static const AccessTable table = [] {
    AccessTable t;
    for (const auto& set : grant())
      for (const char* cmd : set.commands)
        t.table_[fmt::format("plugin:{}|{}", set.extension, cmd)].push_back(AccessEntry{true, {"main"}, {}});
    return t;
  }();
  return table;
}

bool AccessTable::allows(std::string_view key, std::string_view window_label, bool own_page) const {
  auto it = table_.find(key);
  // A key without an entry is refused, so a command is closed until a set grants it.
  if (it == table_.end()) return false;
  // One fitting entry is enough. An entry that fails on the page or the label does not refuse the
  // command; the next one is still tried.
  for (const auto& entry : it->second) {
    if (entry.local_only && !own_page) continue;
    for (const auto& pattern : entry.windows)
      if (glob_match(pattern, window_label)) return true;
  }
  return false;
}

// Compares bytes, with case, so "?" stands for one byte and not for one UTF-8 character. The whole
// text must be used up, not just a part of it.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star is first tried as empty; mark remembers where in the text its share begins.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more byte and the rest of the pattern starts over.
      // With "a*c" and "abcc" the star takes "b", then "bc", until the final "c" meets the end of
      // the text. Since mark moves forward each time, the loop ends.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end can match nothing, but any other remaining pattern byte means the text
  // was too short.
  return p == pattern.size();
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view p : {"mailto:*", "tel:*", "http://*", "https://*"})
    if (glob_match(p, url)) return true;
  return false;
}

std::string acl_refusal(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::string url_refusal(std::string_view url) { return fmt::format("Not allowed to open url {}", url); }

}  // namespace qt::shell
