#pragma once
// Hands addresses and files to the desktop: links go to the default browser
// or mail program, a file is shown in the file manager.
//
// QUARRYTIDE_OPENER, when set, names a program that is run instead of the
// desktop's handlers (used by the end-to-end tests, and usable to pick a
// browser): `PROGRAM URL` to open an address, `PROGRAM --reveal PATH` to show a
// file. It is started directly, never through a shell.

#include <functional>
#include <string>

#include "core/error.hpp"

namespace qt::shell {

// Opens an address the caller has already checked against the opener scope.
core::Status open_url(const std::string& url);

// Shows `path` selected in the file manager (or its folder opened, when no
// file manager offers selection). `done` runs on the main thread.
void reveal_item(const std::string& path, std::function<void(core::Status)> done);

}  // namespace qt::shell
