#pragma once
// Each subsystem registers its commands here; the table is built once.

#include "commands/dispatcher.hpp"

namespace qt {

json::ordered app_info(const AppState& state);

void register_core_commands(CommandTable& t);
void register_accounts_commands(CommandTable& t);
void register_meta_commands(CommandTable& t);
void register_install_commands(CommandTable& t);
void register_instances_commands(CommandTable& t);
void register_launch_commands(CommandTable& t);

}  // namespace qt
