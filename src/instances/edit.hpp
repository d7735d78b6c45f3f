#pragma once
// The bodies of the instance commands that list, edit and duplicate. None of
// them sends an event; each consults the busy guard once, at its start.

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "instances/settings.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

// Most recently played (or, never played, created) first; fails as a whole
// with Db when one row cannot be mapped.
core::Result<std::vector<state::Instance>> instances_list(state::AppState& state);

// Stores the edited settings; the installed version is forgotten when the
// game version, loader or loader version changed.
core::Result<state::Instance> instances_update(state::AppState& state, std::string_view id, const state::InstanceSettings& settings);

// A new instance "{name} (Kopie)" with the same settings, game folder,
// content rows, icon and installed version; no play time.
core::Result<state::Instance> instances_duplicate(state::AppState& state, std::string_view id);

}  // namespace qt::instances
