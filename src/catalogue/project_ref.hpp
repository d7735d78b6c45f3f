#pragma once
// Looks one project's title, icon and page address up on its platform
// (`fetch_project_ref`); the batch lookups (modrinth/refs.hpp,
// curseforge/mods.hpp) serve many at once.

#include <string_view>

#include "catalogue_model/project_ref.hpp"
#include "core/error.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::catalogue {

// One project by its platform id: the Modrinth project id, the CurseForge
// mod id in decimal, or the Hangar slug.
//   modrinth    GET {modrinth}/project/{id}, "Modrinth-Projekt"; title, icon,
//               {website}/{project_type}/{slug}
//   curseforge  parse_curseforge_id ("Ungültige CurseForge-ID: {}", nothing
//               sent), then fetch_curseforge_mod_info (cached 1800 s); name,
//               website, icon
//   hangar      fetch_hangar_project ("Hangar-Projekt"); name, avatar_url
//               (an empty text stays), {website}/{owner}/{slug} of the reply
// Every failure is returned unchanged; a 404 is "{label} nicht gefunden.".
core::Result<catalogue_model::ProjectRef> fetch_project_ref(state::AppState& state, state::Platform platform, std::string_view id);

}  // namespace qt::catalogue
