// The commands of the in-game menu: whether it is on, the friends list it
// shows, and the social token it uses.

#include "commands/registry.hpp"
#include "menu/menu.hpp"

namespace qt::commands {

void register_menu_commands(CommandTable& t) {
  t.add_sync("menu_enabled_get",
             [](runtime::AppHandle& app, const Args&) -> CmdResult { return reply(menu::ingame_menu_enabled(app.state)); });
  t.add_sync("menu_enabled_set", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(bool, enabled, args, "enabled");
    return reply(menu::menu_enabled_set(app.state, enabled));
  });
  t.add_sync("game_friends_write", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, instance_id, args, "instanceId");
    ARG(nlohmann::json, friends, args, "friends");
    return reply(menu::game_friends_write(app.state, instance_id, friends));
  });
  t.add_sync("social_token_get", [](runtime::AppHandle&, const Args&) -> CmdResult { return reply(menu::social_token_get()); });
  t.add_sync("social_token_set", [](runtime::AppHandle&, const Args& args) -> CmdResult {
    ARG(std::optional<std::string>, token, args, "token");
    return reply(menu::social_token_set(token));
  });
}

}  // namespace qt::commands
