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
  t.add_async("content_search", {"query"}, [](runtime::AppHandle& app, catalogue_model::SearchQuery query) -> CmdResult {
    return reply(catalogue::search_content(app.state, query));
  });
  t.add_async(
      "content_categories", {"platform", "projectType"},
      [](runtime::AppHandle& app, catalogue_model::SearchPlatform platform, state::ContentType project_type) -> CmdResult {
        return reply(catalogue::content_categories(app.state, platform, project_type));
      });

  // Installed content.
  t.add_sync("content_list", {"instanceId"}, [](runtime::AppHandle& app, std::string instance_id) -> CmdResult {
    return reply(catalogue::scan_instance_content(app.state, instance_id));
  });
  t.add_sync("content_set_enabled", {"instanceId", "path", "enabled"},
             [](runtime::AppHandle& app, std::string instance_id, std::string path, bool enabled) -> CmdResult {
               return reply(catalogue::content_set_enabled(app.state, instance_id, path, enabled));
             });
  t.add_sync("content_remove", {"instanceId", "path"},
             [](runtime::AppHandle& app, std::string instance_id, std::string path) -> CmdResult {
               return reply(catalogue::content_remove(app.state, instance_id, path));
             });
  t.add_sync("content_add_local", {"instanceId", "projectType", "files"},
             [](runtime::AppHandle& app, std::string instance_id, state::ContentType project_type, std::vector<std::string> files)
                 -> CmdResult { return reply(catalogue::content_add_local(app.state, instance_id, project_type, files)); });
  t.add_sync("content_worlds", {"instanceId"}, [](runtime::AppHandle& app, std::string instance_id) -> CmdResult {
    return reply(catalogue::content_worlds(app.state, instance_id));
  });

  // Project pages.
  t.add_async(
      "content_project", {"platform", "id", "projectType"},
      [](runtime::AppHandle& app, state::Platform platform, std::string id, state::ContentType project_type) -> CmdResult {
        return reply(catalogue::fetch_project_details(app.state, platform, id, project_type));
      });

  // Versions of a project and their changelogs.
  t.add_async("content_versions", {"platform", "id", "projectType", "filter"},
              [](runtime::AppHandle& app, state::Platform platform, std::string id, state::ContentType project_type,
                 catalogue_model::VersionFilter filter) -> CmdResult {
                return reply(catalogue::list_project_versions(app.state, platform, id, project_type, filter));
              });
  t.add_async("content_changelog", {"platform", "projectId", "versionId"},
              [](runtime::AppHandle& app, state::Platform platform, std::string project_id, std::string version_id) -> CmdResult {
                return reply(catalogue::fetch_version_changelog(app.state, platform, project_id, version_id));
              });

  // Identifying installed files and looking for newer ones.
  t.add_async("content_check_updates", {"instanceId"}, [](runtime::AppHandle& app, std::string instance_id) -> CmdResult {
    return reply(content::identify_and_check_updates(app.state, instance_id));
  });

  // Installing a project version with its required dependencies.
  t.add_async("content_install", {"request"}, [](runtime::AppHandle& app, content::InstallRequest request) -> CmdResult {
    return reply(content::install_content(app, request, true));
  });

  // Applying an update: the new version into the same instance (and world).
  t.add_async("content_apply_update", {"instanceId", "update"},
              [](runtime::AppHandle& app, std::string instance_id, content::UpdateInfo update) -> CmdResult {
                return reply(content::apply_content_update(app, instance_id, update));
              });
}

}  // namespace qt::commands
