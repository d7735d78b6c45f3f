// The content browser's commands: searches, categories, project pages,
// version lists and the content installed in an instance.

#include "catalogue/categories.hpp"
#include "catalogue/search.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

void register_content_commands(CommandTable& t) {
  // Searches and categories.
  t.add_async("content_search", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(catalogue::SearchQuery, query, args, "query");
    return reply(catalogue::search_content(app.state, query));
  });
  t.add_async("content_categories", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(catalogue::SearchPlatform, platform, args, "platform");
    ARG(state::ContentType, project_type, args, "projectType");
    return reply(catalogue::content_categories(app.state, platform, project_type));
  });
}

}  // namespace qt::commands
