// The commands of an instance's launcher logs: the list, reading one, saving
// a copy.

#include "commands/registry.hpp"
#include "instances/logs.hpp"

namespace qt::commands {

void register_logs_commands(CommandTable& t) {
  t.add_sync("logs_list", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances::logs_list(app.state, id));
  });
  t.add_sync("logs_read", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, name, args, "name");
    return reply(instances::read_launcher_log(app.state, id, name));
  });
  t.add_sync("logs_export", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, name, args, "name");
    ARG(std::string, dest, args, "dest");
    return reply(instances::export_launcher_log(app.state, id, name, dest));
  });
}

}  // namespace qt::commands
