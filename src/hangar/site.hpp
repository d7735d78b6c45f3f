#pragma once
// Hangar's web site: where a project's page lives, and its icon as the
// launcher shows it.

#include <optional>
#include <string>
#include <string_view>

#include "hangar/records.hpp"

namespace qt::hangar {

inline constexpr std::string_view kWebsiteBase = "https://hangar.papermc.io";

// "{site}/{owner}/{slug}", with the owner and slug of the reply as they are.
std::string project_page_url(const Project& project);

// The project's avatar address: none when absent, an empty text stays empty,
// and an address that is not http(s) reads as absent.
std::optional<std::string> project_icon_url(const Project& project);

}  // namespace qt::hangar
