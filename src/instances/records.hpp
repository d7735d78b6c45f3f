#pragma once
// Instances as rows and folders: making, loading and removing them, and the
// folders every other part computes from an instance id.
//
// Layout under the data folder: instances/<id>/minecraft is the game
// directory (mods, resourcepacks, shaderpacks, saves, config made at
// creation), instances/<id>/launcher-logs holds one log per game start.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "instances/settings.hpp"
#include "state/app_state.hpp"
#include "state/instance_store.hpp"

namespace qt::instances {

// data folder / "instances" / id / "launcher-logs"; computes only.
std::filesystem::path launcher_logs_dir(const std::filesystem::path& data_dir, std::string_view id);
// data folder / "instances" / id.
std::filesystem::path instance_dir(const std::filesystem::path& data_dir, std::string_view id);

// The first n characters (Unicode scalar values) of a UTF-8 text.
std::string truncate_chars(std::string_view text, size_t n);

// The stored form of a display name: trimmed of Unicode white space and cut
// to 64 characters; Install "Die Instanz braucht einen Namen." when empty.
core::Result<std::string> instance_name(std::string_view name);

// A new id: a version-4 UUID as 32 lower-case hex digits.
std::string new_instance_id();

// Install "Bitte wähle eine Loader-Version." for a mod loader without a
// version; otherwise create_instance with the default settings.
core::Result<state::Instance> create_new_instance(state::AppState& state, const NewInstance& input);
// Folders first, then the row; answers the stored instance.
core::Result<state::Instance> create_instance(state::AppState& state, const state::InstanceSettings& settings);
// Refuses a busy instance; removes its folder (when the id is a plain
// folder name), then its row and with it its content rows. An id of no
// instance removes nothing and succeeds.
core::Status delete_instance(state::AppState& state, std::string_view id);

}  // namespace qt::instances
