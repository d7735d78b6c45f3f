/*
 * Resolves one project to its title, icon and page address by switching on the platform and
 * converting that platform's reply into the neutral ProjectRef. Modrinth already delivers a
 * ProjectRef, while CurseForge and Hangar records are unpacked here. Each step that fails ends the
 * lookup at once with its own error, so a result comes from a complete reply.
 */
#include "catalogue/project_ref.hpp"

#include "catalogue_model/model.hpp"
#include "curseforge/access.hpp"
#include "curseforge/mod_info.hpp"
#include "hangar/records.hpp"
#include "hangar/site.hpp"
#include "modrinth/refs.hpp"
#include "state/app_state.hpp"

namespace qt::catalogue {

core::Result<catalogue_model::ProjectRef> fetch_project_ref(state::AppState& state, state::Platform platform, std::string_view id) {
  switch (platform) {
    case state::Platform::Modrinth:
      return modrinth::fetch_modrinth_project_ref(state, id);
    case state::Platform::CurseForge: {
      auto mod_id = curseforge::parse_curseforge_id(id);
      if (!mod_id) return core::fail(std::move(mod_id).error());
      auto info = curseforge::fetch_curseforge_mod_info(state, *mod_id);
      if (!info) return core::fail(std::move(info).error());
      // The braces fill ProjectRef by position, so title, icon and page address must keep this
      // order.
      return catalogue_model::ProjectRef{std::move(info->name), std::move(info->icon_url), std::move(info->website)};
    }
    case state::Platform::Hangar: {
      auto project = hangar::fetch_hangar_project(state, id);
      if (!project) return core::fail(std::move(project).error());
      catalogue_model::ProjectRef ref;
      ref.title = std::move(project->name);
      // An empty avatar address stays empty; one that is no http(s) address is absent.
      if (project->avatar_url)
        ref.icon_url = project->avatar_url->empty() ? std::optional<std::string>("") : catalogue_model::web_link(std::move(project->avatar_url));
      // Name and avatar were moved out above; owner and slug are still intact here.
      ref.url = std::string(hangar::kWebsiteBase) + "/" + project->namespace_.owner + "/" + project->namespace_.slug;
      return ref;
    }
  }
  return core::fail(catalogue_model::platform_status_error(catalogue_model::label::kModrinthProject, 404));  // not reached: every platform has its case
}

}  // namespace qt::catalogue
