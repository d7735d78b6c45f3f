// The commands of content: listing what an instance has installed, switching
// entries on and off, removing them, adding local files, and the worlds a data
// pack can go into; the versions of a project and their changelogs.

#include "catalogue/changelog.hpp"
#include "catalogue/installed.hpp"
#include "catalogue/versions.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

void register_content_commands(CommandTable& t) {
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

  // Versions of a project and their changelogs.
  t.add_async("content_versions", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, id, args, "id");
    ARG(state::ContentType, project_type, args, "projectType");
    ARG(catalogue::VersionFilter, filter, args, "filter");
    return reply(catalogue::list_project_versions(app.state, platform, id, project_type, filter));
  });
  t.add_async("content_changelog", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, project_id, args, "projectId");
    ARG(std::string, version_id, args, "versionId");
    return reply(catalogue::fetch_version_changelog(app.state, platform, project_id, version_id));
  });
}

}  // namespace qt::commands
