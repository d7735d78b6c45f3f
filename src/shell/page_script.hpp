#pragma once
// The script the shell puts at the start of every top-level page of the
// window, and the check of what that page posts to the shell.
//
// The script marks the page as running in the shell and sends clicks on links
// meant for a new window (target "_blank", or Ctrl/Shift held) to the system's
// browser or mail program through "plugin:opener|open_url" instead of
// navigating the window.
//
// Every frame of the page, frames the page itself makes among them, gets a
// message handler "quarrytide" of its own, and the shell cannot tell which
// frame posted a message. So the script, which runs in the top frame only and
// before any of the page's scripts, wraps the top frame's handler: what the
// page posts goes out behind the window's seal, a random text that only the
// script's closure holds. A frame's own handler posts without it, and a frame
// of another origin cannot reach the top frame's handler.

#include <optional>
#include <string>
#include <string_view>

namespace qt::shell {

std::string page_start_script(std::string_view seal);

// The page's message in `posted`, or nothing when `posted` does not carry the
// window's `seal` (an empty seal matches nothing).
std::optional<std::string_view> unsealed_message(std::string_view posted, std::string_view seal);

}  // namespace qt::shell
