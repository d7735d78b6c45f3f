#pragma once
// Instances as rows and folders: making, loading and removing them, and the
// folders every other part computes from an instance id.
//
// Layout under the data folder: instances/<id>/minecraft is the game
// directory (mods, resourcepacks, shaderpacks, saves, config made at
// creation), instances/<id>/launcher-logs holds one log per game start.

#include <filesystem>
#include <functional>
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

// The stored form of a display name: trimmed of Unicode white space and cut
// to 64 characters; Install "Die Instanz braucht einen Namen." when empty.
core::Result<std::string> instance_name(std::string_view name);

// A new id: a version-4 UUID as 32 lower-case hex digits.
std::string new_instance_id();

// An instance whose making takes long (an import, a pack's installation) is
// unfinished until it is complete: a marker file in its instance folder,
// written before its row, says so, and finish_instance removes it. A run
// killed meanwhile leaves the marker behind, and the next start-up removes
// the instance (sweep_leftovers), so no half-made instance stays in the list.
inline constexpr std::string_view kUnfinishedMarker = ".unfinished";
enum class Creation { Complete, Unfinished };

// Install "Bitte wähle eine Loader-Version." for a mod loader without a
// version; otherwise create_instance with the default settings.
core::Result<state::Instance> create_new_instance(state::AppState& state, const NewInstance& input,
                                                  Creation how = Creation::Complete);
// Folders first, then the row; answers the stored instance.
core::Result<state::Instance> create_instance(state::AppState& state, const state::InstanceSettings& settings,
                                              Creation how = Creation::Complete);
// The same under an id chosen before (new_instance_id), whose folder may
// already hold files.
core::Result<state::Instance> create_instance(state::AppState& state, std::string_view id,
                                              const state::InstanceSettings& settings, Creation how);
// Writes the unfinished marker into the instance folder (creating it).
core::Status mark_unfinished(const std::filesystem::path& data_dir, std::string_view id);
// The instance is complete: removes the marker.
void finish_instance(const std::filesystem::path& data_dir, std::string_view id);
// Whether the instance folder holds the unfinished marker.
bool is_unfinished(const std::filesystem::path& data_dir, std::string_view id);
// Refuses a busy instance; removes its folder (when the id is a plain
// folder name), then its row and with it its content rows. An id of no
// instance removes nothing and succeeds. The instance is marked busy while
// this runs, so work that starts meanwhile gets the busy refusal.
core::Status delete_instance(state::AppState& state, std::string_view id);
// The same, calling `while_marked` once the busy mark is set and before
// anything is removed (tests use it to start work at that moment).
core::Status delete_instance(state::AppState& state, std::string_view id, const std::function<void()>& while_marked);

}  // namespace qt::instances
