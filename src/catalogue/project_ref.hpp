#pragma once
// What the launcher keeps of one project for display and for the
// instance_content row of installed content: title, icon and page address.
// `fetch_project_ref` looks one project up on its platform; the batch
// lookups (modrinth/refs.hpp, curseforge/mods.hpp) serve many at once.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::catalogue {

struct ProjectRef {
  std::string title;
  // Absent when the platform gives none (or no http(s) address). Modrinth and
  // CurseForge leave an empty address absent; Hangar keeps it as it is.
  std::optional<std::string> icon_url;
  std::string url;  // the project's page on the platform's website
  bool operator==(const ProjectRef&) const = default;
};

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
core::Result<ProjectRef> fetch_project_ref(state::AppState& state, state::Platform platform, std::string_view id);

}  // namespace qt::catalogue
