#pragma once
// Starting an instance: the busy mark, the account's token, the installation,
// the Java executable, the game directory (featured servers, in-game menu),
// the command line, the per-launch log, the process, and the hand-off to the
// game's watcher. The command returns once the game runs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "runtime/app_handle.hpp"

namespace qt::instances {
class WorkMark;
}

namespace qt::launch {

inline constexpr std::string_view kAlreadyRunning = "Die Instanz läuft bereits.";

// instance_launch: refuses a busy instance (no event), marks it, runs the
// launch; a failure clears the mark and sends "stopped" with its text.
core::Status instance_launch(runtime::AppHandle& app, std::string_view id, const std::optional<std::string>& join);

// The steps after acceptance; once the game runs, `work` is released to its watcher.
core::Status launch_instance(runtime::AppHandle& app, std::string_view id, const std::optional<std::string>& join,
                             instances::WorkMark& work);

}  // namespace qt::launch
