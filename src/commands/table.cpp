#include "commands/registry.hpp"

namespace qt {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_core_commands(t);
    register_accounts_commands(t);
    register_meta_commands(t);
    register_install_commands(t);
    register_instances_commands(t);
    register_launch_commands(t);
    return t;
  }();
  return table;
}

}  // namespace qt
