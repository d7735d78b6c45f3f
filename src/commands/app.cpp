// The command about the application itself.

#include "build_settings.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

namespace {

core::json::ordered app_info(const state::AppState& state) {
  core::json::ordered j;
  j["version"] = build::kVersion;
  j["configPath"] = state.config.config_path.string();
  j["msClientIdConfigured"] = state::ms_client_id_in_effect(state.config);
  // Tells only whether a key is set; the key itself stays out of the reply.
  j["curseforgeConfigured"] = state.config.curseforge_api_key.has_value();
  j["apiUrl"] = core::json::or_null(state.config.api_url);
  return j;
}

}  // namespace

// The object is built from app.state on every call, so a configuration changed there shows in the
// next reply.
void register_app_commands(CommandTable& t) {
  t.add_sync("app_info", [](runtime::AppHandle& app) -> CmdResult { return reply(app_info(app.state)); });
}

}  // namespace qt::commands
