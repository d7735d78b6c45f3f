// The commands of the in-game menu: whether it is on, the friends list it
// shows, and the social token it uses.

#include "commands/registry.hpp"
#include "menu/menu.hpp"

namespace qt::commands {

void register_menu_commands(CommandTable& t) {
  t.add_sync("menu_enabled_get",
             [](runtime::AppHandle& app) -> CmdResult { return reply(menu::ingame_menu_enabled(app.state)); });
  t.add_sync("menu_enabled_set", {"enabled"}, [](runtime::AppHandle& app, bool enabled) -> CmdResult {
    return reply(menu::menu_enabled_set(app.state, enabled));
  });
  t.add_sync("game_friends_write", {"instanceId", "friends"},
             [](runtime::AppHandle& app, std::string instance_id, nlohmann::json friends) -> CmdResult {
               return reply(menu::game_friends_write(app.state, instance_id, friends));
             });
  t.add_sync("social_token_get", [](runtime::AppHandle&) -> CmdResult { return reply(menu::social_token_get()); });
  t.add_sync("social_token_set", {"token"}, [](runtime::AppHandle&, std::optional<std::string> token) -> CmdResult {
    return reply(menu::social_token_set(token));
  });
}

}  // namespace qt::commands
