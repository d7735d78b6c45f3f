// The content catalogue's commands: searching, project pages, version lists,
// changelogs and the content installed in an instance.

#include "catalogue/project.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

void register_content_commands(CommandTable& t) {
  // content_project: the page of one project on its platform.
  t.add_async("content_project", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(state::Platform, platform, args, "platform");
    ARG(std::string, id, args, "id");
    ARG(state::ContentType, project_type, args, "projectType");
    return reply(catalogue::fetch_project_details(app.state, platform, id, project_type));
  });
}

}  // namespace qt::commands
