// The commands of an instance's launcher logs: the list, reading one, saving
// a copy.

#include "commands/registry.hpp"
#include "instances/logs.hpp"

namespace qt::commands {

void register_logs_commands(CommandTable& t) {
  t.add_sync("logs_list", {"id"},
             [](runtime::AppHandle& app, std::string id) -> CmdResult { return reply(instances::logs_list(app.state, id)); });
  t.add_sync("logs_read", {"id", "name"}, [](runtime::AppHandle& app, std::string id, std::string name) -> CmdResult {
    return reply(instances::read_launcher_log(app.state, id, name));
  });
  t.add_sync("logs_export", {"id", "name", "dest"},
             [](runtime::AppHandle& app, std::string id, std::string name, std::string dest) -> CmdResult {
               return reply(instances::export_launcher_log(app.state, id, name, dest));
             });
}

}  // namespace qt::commands
