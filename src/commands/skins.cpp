// The skin commands: the local skin library, another player's skin, the
// account's skin profile, and changes of the account's skin and cape.

#include "commands/registry.hpp"
#include "skins/changes.hpp"
#include "skins/library.hpp"
#include "skins/player.hpp"
#include "skins/profile.hpp"

namespace qt::commands {

void register_skins_commands(CommandTable& t) {
  t.add_sync("skins_list", [](runtime::AppHandle& app, const Args&) -> CmdResult { return reply(skins::list_skins(app.state)); });
  t.add_sync("skins_add_file", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, path, args, "path");
    ARG(std::optional<std::string>, name, args, "name");
    ARG(skins::SkinVariant, variant, args, "variant");
    return reply(skins::add_skin_file(app.state, path, name, variant));
  });
  t.add_sync("skins_update", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, name, args, "name");
    ARG(skins::SkinVariant, variant, args, "variant");
    return reply(skins::update_skin(app.state, id, name, variant));
  });
  t.add_sync("skins_delete", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(skins::delete_skin(app.state, id));
  });
  t.add_sync("skins_export", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, dest, args, "dest");
    return reply(skins::export_skin(app.state, id, dest));
  });
  t.add_async("skins_import_player", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, player, args, "player");
    return reply(skins::import_player_skin(app.state, player));
  });
  t.add_async("skins_profile", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, uuid, args, "uuid");
    return reply(skins::load_skin_profile(app.state, uuid));
  });
  t.add_async("skins_apply", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, uuid, args, "uuid");
    ARG(std::string, skin_id, args, "skinId");
    return reply(skins::apply_skin(app.state, uuid, skin_id));
  });
  t.add_async("skins_reset", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, uuid, args, "uuid");
    return reply(skins::reset_skin(app.state, uuid));
  });
  t.add_async("skins_set_cape", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, uuid, args, "uuid");
    ARG(std::optional<std::string>, cape_id, args, "capeId");
    return reply(skins::set_cape(app.state, uuid, cape_id));
  });
  t.add_async("skins_save_current", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, uuid, args, "uuid");
    return reply(skins::save_current_skin(app.state, uuid));
  });
}

}  // namespace qt::commands
