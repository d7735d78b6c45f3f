// The commands of content: searches and category lists, project pages, the
// versions of a project and their changelogs, listing what an instance has
// installed, switching entries on and off, removing them, adding local files,
// the worlds a data pack can go into, installing a project with its
// dependencies, and applying an update the update check found.

#include "catalogue/categories.hpp"
#include "catalogue/changelog.hpp"
#include "catalogue/installed.hpp"
#include "catalogue/project.hpp"
#include "catalogue/search.hpp"
#include "catalogue/versions.hpp"
#include "commands/registry.hpp"
#include "content/apply_update.hpp"
#include "content/install.hpp"
#include "content/updates.hpp"

namespace qt::commands {

void register_content_commands(CommandTable& t) {
  // Searches and categories.
  t.add_async("content_search", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(catalogue_model::SearchQuery, query, args, "query");
    return reply(catalogue::search_content(app.state, query));
  });
  t.add_async("content_categories", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(catalogue_model::SearchPlatform, platform, args, "platform");
    ARG(state::ContentType, project_type, args, "projectType");
    return reply(catalogue::content_categories(app.state, platform, project_type));
  });

  // Installed content.
  t.add_sync("content_list", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    return reply(catalogue::scan_instance_content(app.state, instance_id));
  });
  t.add_sync("content_set_enabled", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    ARG(std::string, path, args, "path");
    ARG(bool, enabled, args, "enabled");
    return reply(catalogue::content_set_enabled(app.state, instance_id, path, enabled));
  });
  t.add_sync("content_remove", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    ARG(std::string, path, args, "path");
    return reply(catalogue::content_remove(app.state, instance_id, path));
  });
  t.add_sync("content_add_local", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    ARG(state::ContentType, project_type, args, "projectType");
    ARG(std::vector<std::string>, files, args, "files");
    return reply(catalogue::content_add_local(app.state, instance_id, project_type, files));
  });
  t.add_sync("content_worlds", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    return reply(catalogue::content_worlds(app.state, instance_id));
  });

  // Project pages.
  t.add_async("content_project", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, id, args, "id");
    ARG(state::ContentType, project_type, args, "projectType");
    return reply(catalogue::fetch_project_details(app.state, platform, id, project_type));
  });

  // Versions of a project and their changelogs.
  t.add_async("content_versions", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, id, args, "id");
    ARG(state::ContentType, project_type, args, "projectType");
    ARG(catalogue_model::VersionFilter, filter, args, "filter");
    return reply(catalogue::list_project_versions(app.state, platform, id, project_type, filter));
  });
  t.add_async("content_changelog", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, project_id, args, "projectId");
    ARG(std::string, version_id, args, "versionId");
    return reply(catalogue::fetch_version_changelog(app.state, platform, project_id, version_id));
  });

  // Identifying installed files and looking for newer ones.
  t.add_async("content_check_updates", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    return reply(content::identify_and_check_updates(app.state, instance_id));
  });

  // Installing a project version with its required dependencies.
  t.add_async("content_install", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(content::InstallRequest, request, args, "request");
    return reply(content::install_content(app, request, true));
  });

  // Applying an update: the new version into the same instance (and world).
  t.add_async("content_apply_update", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    ARG(content::UpdateInfo, update, args, "update");
    return reply(content::apply_content_update(app, instance_id, update));
  });
}

}  // namespace qt::commands
