#pragma once
// The command groups. Each group's file in src/commands/ registers the
// commands of one noun; table.cpp builds the table from all of them once.

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"

namespace qt::commands {

void register_app_commands(CommandTable& t);       // app_info
void register_accounts_commands(CommandTable& t);  // accounts_*, auth_*
void register_versions_commands(CommandTable& t);  // versions_minecraft, versions_loader
void register_java_commands(CommandTable& t);      // java_installed
void register_instances_commands(CommandTable& t); // instances_*, instance_install/kill/busy/launch
void register_logs_commands(CommandTable& t);      // logs_*
void register_blocked_commands(CommandTable& t);   // blocked_list
void register_menu_commands(CommandTable& t);      // menu_enabled_*, game_friends_write, social_token_*
void register_content_commands(CommandTable& t);   // content_*
void register_modpack_commands(CommandTable& t);   // modpack_import, modpack_install
void register_share_commands(CommandTable& t);     // share_build, share_import
void register_skins_commands(CommandTable& t);     // skins_*

}  // namespace qt::commands
