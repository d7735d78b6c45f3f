/*
 * Builds the command table on the first call, inside a static local's initialiser that C++ runs
 * once even with several threads calling, then returns that same const table to later callers.
 */
#include "commands/registry.hpp"

namespace qt::commands {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_app_commands(t);
    register_accounts_commands(t);
    register_versions_commands(t);
    register_java_commands(t);
    register_instances_commands(t);
    register_logs_commands(t);
    register_blocked_commands(t);
    register_menu_commands(t);
    register_content_commands(t);
    register_modpack_commands(t);
    register_share_commands(t);
    register_skins_commands(t);
    return t;
  }();
  return table;
}

}  // namespace qt::commands
