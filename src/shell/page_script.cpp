/*
 * Builds the script that seals the page's messages and redirects link clicks, and strips the seal
 * again on arrival. The script replaces the handler's postMessage with a wrapper that puts the
 * seal in front; its own post() calls that wrapper, so link clicks arrive sealed too.
 * unsealed_message() must be given the same seal that went into the script.
 */
#include "shell/page_script.hpp"

#include <fmt/format.h>

namespace qt::shell {

std::string page_start_script(std::string_view seal) {
  // The seal goes in as a JSON string literal.
  std::string literal = "\"";
  for (char c : seal) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  literal += '"';
  // fmt reads doubled braces as literal ones; the single {} receives the seal's literal.
  return fmt::format(R"JS((function () {{
  window.__QUARRYTIDE_SHELL__ = true;
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarrytide;
  if (h) {{
    var send = h.postMessage.bind(h);
    var seal = {};
    Object.defineProperty(h, "postMessage", {{
      value: function (message) {{
        send(seal + (typeof message === "string" ? message : JSON.stringify(message)));
      }},
    }});
  }}
  function post(url) {{
    if (h) h.postMessage(JSON.stringify({{ cmd: "plugin:opener|open_url", args: {{ url: url }} }}));
  }}
  window.addEventListener("click", function (e) {{
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {{
      var el = path[i];
      if (el && el.tagName && el.tagName.toUpperCase() === "A" && el.href) {{ a = el; break; }}
    }}
    if (!a) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try {{ url = new URL(a.href); }} catch (_) {{ return; }}
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    post(url.href);
  }});
}})();)JS",
                     literal);
}

std::optional<std::string_view> unsealed_message(std::string_view posted, std::string_view seal) {
  // The length check also keeps the loop below within `posted`.
  if (seal.empty() || posted.size() < seal.size()) return std::nullopt;
  // Compared in full whatever the first difference, so the time taken tells nothing of the seal.
  unsigned char diff = 0;
  for (size_t i = 0; i < seal.size(); ++i) diff |= static_cast<unsigned char>(posted[i] ^ seal[i]);
  if (diff != 0) return std::nullopt;
  // The result is a view into `posted`, whose buffer must outlive it; seal "ab" and message "ab{}"
  // give "{}".
  return posted.substr(seal.size());
}

}  // namespace qt::shell
