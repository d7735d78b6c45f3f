// The command listing the files a platform withholds, waiting to be fetched
// by hand.

#include "commands/registry.hpp"
#include "content/blocked.hpp"

namespace qt {

void register_blocked_commands(CommandTable& t) {
  t.add_sync("blocked_list", [](AppHandle& app, const Args&) -> CmdResult { return reply(blocked_list_view(app.state)); });
}

}  // namespace qt
