#pragma once
// Hands addresses and files to the desktop: links go to the default browser
// or mail program, a file is shown in the file manager.
//
// QUARRYTIDE_OPENER, when set, names a program that is run instead of the
// desktop's handlers (used by the end-to-end tests, and usable to pick a
// browser): `PROGRAM URL` to open an address, `PROGRAM --reveal PATH` to show a
// file. It is started directly, never through a shell, and is expected to hand
// the address on and end, as xdg-open does: ending with a code other than 0
// (or by a signal) means it could not open it, and the outcome comes when it
// has ended (for a browser named here, when that browser is closed).
//
// Every outcome comes to `done` on the thread that runs the default GLib main
// context (the window's main thread); a failure is also logged with what was
// to be opened, so that it never passes unseen.

#include <functional>
#include <string>

#include "core/error.hpp"

namespace qt::shell {

// Opens an address the caller has already checked against the opener scope.
void open_url(const std::string& url, std::function<void(core::Status)> done);

// Shows `path` selected in the file manager (or its folder opened, when no
// file manager offers selection).
void reveal_item(const std::string& path, std::function<void(core::Status)> done);

}  // namespace qt::shell
