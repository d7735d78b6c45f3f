#pragma once
// The desktop's languages for the page (navigator.language and the
// Accept-Language header), which WebKit otherwise leaves at en-US.

#include <string>
#include <vector>

namespace qt::shell {

// POSIX locale names as GLib lists them from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG ("de_DE.UTF-8", "de_DE", "de", "C") become language tags ("de-DE", "de"),
// in order and without repeats. "C", "POSIX" and malformed names say nothing
// about a language and are left out.
std::vector<std::string> web_languages(const std::vector<std::string>& locale_names);

}  // namespace qt::shell
