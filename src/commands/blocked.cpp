// The command listing the files a platform withholds, waiting to be fetched
// by hand.

#include "commands/registry.hpp"
#include "content/blocked.hpp"

namespace qt::commands {

void register_blocked_commands(CommandTable& t) {
  t.add_sync("blocked_list", [](runtime::AppHandle& app, const Args&) -> CmdResult { return reply(content::blocked_list_view(app.state)); });
}

}  // namespace qt::commands
