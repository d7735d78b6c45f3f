#pragma once
// The page of one project on any platform, for `content_project`. Only the
// project request can fail it; the secondary requests (Modrinth members and
// organization, CurseForge description, Hangar main page) fall back silently.
//
//   modrinth    modrinth::fetch_modrinth_project_details
//   curseforge  parse_curseforge_id, then side by side the mod ("CurseForge-
//               Projekt") and GET {curseforge}/mods/{id}/description
//               ("CurseForge-Beschreibung", the `data` text, HTML)
//   hangar      side by side the project ("Hangar-Projekt") and GET
//               {hangar}/pages/main/{slug} (any non-2xx: empty page)
//
// Peer addresses (icons, gallery images, links, the page address) pass only
// when they are http or https; others read as absent.

#include <string>
#include <string_view>

#include "catalogue_model/project_details.hpp"
#include "core/error.hpp"
#include "curseforge/records.hpp"
#include "hangar/records.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::catalogue {

// The page record of a CurseForge mod with its description (HTML, may be empty).
catalogue_model::ProjectDetails details_from_curseforge_mod(curseforge::Mod mod, std::string body, state::ContentType project_type);

// The page record of a Hangar project with its main page (Markdown, may be
// empty); always a plugin.
catalogue_model::ProjectDetails details_from_hangar_project(hangar::Project project, std::string body);

// The downloads of a CurseForge count: NaN and negatives 0, fractions cut,
// 2^64 and above the largest 64-bit value.
uint64_t downloads_from_count(double count);

core::Result<catalogue_model::ProjectDetails> fetch_project_details(state::AppState& state, state::Platform platform, std::string_view id,
                                                   state::ContentType project_type);

}  // namespace qt::catalogue
