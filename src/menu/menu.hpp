#pragma once
// The in-game menu companion mod: the setting that switches it, the jar that
// fits an instance, the files the launcher writes for it (menu.json and
// friends.json in the game directory's .quarrytide folder), and the online
// service's refresh token kept in the credential store for the page.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "runtime/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt::menu {

inline constexpr std::string_view kFabricApiProjectId = "P7dR8mSH";
inline constexpr std::string_view kServiceTokenSecret = "quarrytide-account:refresh";

// On unless the setting "ingame_menu" is exactly "off"; a failed read counts as on.
bool ingame_menu_enabled(state::AppState& state);
// Stores "on" or "off".
core::Status menu_enabled_set(state::AppState& state, bool enabled);

// The menu jar among the resources for a game version, or none.
std::optional<std::string> menu_jar_name(std::string_view mc_version);
// <resource folder>/resources/mods
std::filesystem::path menu_jars_dir(const std::filesystem::path& resource_dir);

// Whether the instance has the Fabric API: an enabled entry of its project
// in the instance's content list (scan_instance_content), or a jar in
// `mods_dir` whose lower-case name starts with "fabric-api" or "fabric_api".
bool has_fabric_api(state::AppState& state, std::string_view instance_id, const std::filesystem::path& mods_dir);

// Before a start: puts the fitting menu jar into mods/quarrytide-menu.jar and
// writes menu.json when the menu applies to the instance, and installs the
// Fabric API from Modrinth when the instance lacks it (its error is the
// step's error); else removes a menu jar left from earlier. `resource_dir`
// none: no source jar.
core::Status prepare_ingame_menu(runtime::AppHandle& app, const state::Instance& instance, const std::filesystem::path& game_dir,
                                 const std::optional<std::filesystem::path>& resource_dir);

// The menu.json text: {"featuredAddress", "featuredName"}, two-space indentation.
std::string menu_json_text();

// Writes {"friends": <value, object keys sorted>, "updatedAt": now} compactly
// to .quarrytide/friends.json through friends.json.tmp. An id that is no
// plain folder name writes nothing.
core::Status game_friends_write(state::AppState& state, std::string_view instance_id, const nlohmann::json& friends);

// The online service's refresh token, or none.
core::Result<std::optional<std::string>> social_token_get();
// Stores the token (an empty one too); none deletes it.
core::Status social_token_set(const std::optional<std::string>& token);

}  // namespace qt::menu
