// The skin commands: the local skin library, another player's skin, the
// account's skin profile, and changes of the account's skin and cape.

#include "commands/registry.hpp"
#include "skins/changes.hpp"
#include "skins/library.hpp"
#include "skins/player.hpp"
#include "skins/profile.hpp"

namespace qt::commands {

// The synchronous commands here hold up the caller of invoke_handler until their body returns,
// while the asynchronous ones run as pool tasks. Such a task owns a copy of the AppHandle, and
// `app` refers to that copy, so a body must not keep the reference after it returns.
void register_skins_commands(CommandTable& t) {
  t.add_sync("skins_list", [](runtime::AppHandle& app) -> CmdResult { return reply(skins::list_skins(app.state)); });
  // Only `name` may be left out or null here; add_skin_file then receives an empty optional.
  t.add_sync("skins_add_file", {"path", "name", "variant"},
             [](runtime::AppHandle& app, std::string path, std::optional<std::string> name,
                skins::SkinVariant variant) -> CmdResult { return reply(skins::add_skin_file(app.state, path, name, variant)); });
  // Unlike in skins_add_file, `name` is required: a call with just `id` and `variant` is answered
  // with "missing required key name" and changes nothing.
  t.add_sync("skins_update", {"id", "name", "variant"},
             [](runtime::AppHandle& app, std::string id, std::string name, skins::SkinVariant variant) -> CmdResult {
               return reply(skins::update_skin(app.state, id, name, variant));
             });
  t.add_sync("skins_delete", {"id"},
             [](runtime::AppHandle& app, std::string id) -> CmdResult { return reply(skins::delete_skin(app.state, id)); });
  t.add_sync("skins_export", {"id", "dest"}, [](runtime::AppHandle& app, std::string id, std::string dest) -> CmdResult {
    return reply(skins::export_skin(app.state, id, dest));
  });
  t.add_async("skins_import_player", {"player"}, [](runtime::AppHandle& app, std::string player) -> CmdResult {
    return reply(skins::import_player_skin(app.state, player));
  });
  t.add_async("skins_profile", {"uuid"}, [](runtime::AppHandle& app, std::string uuid) -> CmdResult {
    return reply(skins::load_skin_profile(app.state, uuid));
  });
  // Both arguments are plain strings, so swapping the two keys would compile and pass the skin's
  // id as the account's uuid.
  t.add_async("skins_apply", {"uuid", "skinId"}, [](runtime::AppHandle& app, std::string uuid, std::string skin_id) -> CmdResult {
    return reply(skins::apply_skin(app.state, uuid, skin_id));
  });
  t.add_async("skins_reset", {"uuid"},
              [](runtime::AppHandle& app, std::string uuid) -> CmdResult { return reply(skins::reset_skin(app.state, uuid)); });
  // A missing `capeId` and an explicit null both arrive as an empty optional, so set_cape can't
  // tell them apart.
  t.add_async("skins_set_cape", {"uuid", "capeId"},
              [](runtime::AppHandle& app, std::string uuid, std::optional<std::string> cape_id) -> CmdResult {
                return reply(skins::set_cape(app.state, uuid, cape_id));
              });
  t.add_async("skins_save_current", {"uuid"}, [](runtime::AppHandle& app, std::string uuid) -> CmdResult {
    return reply(skins::save_current_skin(app.state, uuid));
  });
}

}  // namespace qt::commands
