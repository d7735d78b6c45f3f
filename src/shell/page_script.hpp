#pragma once
// The script the shell puts at the start of every page of the window: it marks
// the page as running in the shell and sends clicks on links meant for a new
// window (target "_blank", or Ctrl/Shift held) to the system's browser or mail
// program through "plugin:opener|open_url" instead of navigating the window.

namespace qt::shell {

inline const char* page_start_script() {
  return R"JS((function () {
  window.__QUARRYTIDE_SHELL__ = true;
  function post(url) {
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarrytide;
    if (h) h.postMessage(JSON.stringify({ cmd: "plugin:opener|open_url", args: { url: url } }));
  }
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName && el.tagName.toUpperCase() === "A" && el.href) { a = el; break; }
    }
    if (!a) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    post(url.href);
  });
})();)JS";
}

}  // namespace qt::shell
