// The content catalogue as the page sees it: searches, project pages,
// version lists and changelogs of Modrinth, CurseForge and Hangar, and the
// content installed in an instance.

#include "catalogue/changelog.hpp"
#include "catalogue/versions.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

void register_content_commands(CommandTable& t) {
  // content_versions: the versions of a project that fit the filter.
  t.add_async("content_versions", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, id, args, "id");
    ARG(state::ContentType, project_type, args, "projectType");
    ARG(catalogue::VersionFilter, filter, args, "filter");
    return reply(catalogue::list_project_versions(app.state, platform, id, project_type, filter));
  });

  // content_changelog: one version's changelog text ("" when it has none).
  t.add_async("content_changelog", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, project_id, args, "projectId");
    ARG(std::string, version_id, args, "versionId");
    return reply(catalogue::fetch_version_changelog(app.state, platform, project_id, version_id));
  });
}

}  // namespace qt::commands
