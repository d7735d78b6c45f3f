#pragma once
// Installing what an instance's version needs: the step the launch shares
// with the instance_install command.

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "runtime/events.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

// Runs the installation pipeline for the instance with a progress reporter
// for its id ("install-progress"); returns the version id to start.
core::Result<std::string> ensure_instance_installed(runtime::EventSink& events, state::AppState& state, const state::Instance& instance);

// instance_install: marks the instance busy (refusing a busy one), installs
// it, clears the mark and answers the instance as stored afterwards. Sends
// no "game-state" and no "instances-changed".
core::Result<state::Instance> instance_install(runtime::EventSink& events, state::AppState& state, std::string_view id);

// The same with the installation step given: ensure_instance_installed above,
// or a stand-in.
using InstallStep = std::function<core::Result<std::string>(runtime::EventSink&, state::AppState&, const state::Instance&)>;
core::Result<state::Instance> instance_install(runtime::EventSink& events, state::AppState& state, std::string_view id,
                                               const InstallStep& install);

}  // namespace qt::instances
