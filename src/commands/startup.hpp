#pragma once
// What start-up does before the first command, shared by the window and the
// headless driver.

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/dispatcher.hpp"
#include "platform/folders.hpp"
#include "state/app_state.hpp"

namespace qt::commands {

struct StartOptions {
  bool log_to_stdout = true;  // the driver logs to stderr instead
  std::optional<std::filesystem::path> endpoints_file;  // else QUARRYTIDE_ENDPOINTS_FILE, if set
  std::optional<std::filesystem::path> resource_dir;    // else the application's own
};

// Sets up logging in the folders' log folder.
void init_logging(const platform::AppFolders& folders, const StartOptions& opts);

// Builds the application state from the folders (creating them, reading
// config.json, opening the database), applies the endpoint overrides and
// removes what a killed earlier run left behind (instances::sweep_leftovers).
core::Result<std::unique_ptr<state::AppState>> setup_state(const platform::AppFolders& folders, const StartOptions& opts);

// Starts the background work of a new application (the sign-in refresh).
void start_background_tasks(runtime::AppHandle& app);

}  // namespace qt::commands
