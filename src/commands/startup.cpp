/*
 * Sets up logging, builds the application state that commands work on, and queues one background
 * account refresh on that state.
 */
#include "commands/startup.hpp"

#include <cstdlib>

#include "accounts/refresh.hpp"
#include "build_settings.hpp"
#include "core/log.hpp"
#include "instances/leftovers.hpp"

namespace qt::commands {

void init_logging(const platform::AppFolders& folders, const StartOptions& opts) {
  core::log::Options lo;
  lo.to_stdout = opts.log_to_stdout;
  lo.to_stderr = !opts.log_to_stdout;
  lo.file = folders.log_dir / (std::string(build::kProductName) + ".log");
  core::log::init(lo);
}

core::Result<std::unique_ptr<state::AppState>> setup_state(const platform::AppFolders& folders, const StartOptions& opts) {
  auto state = TRY(state::AppState::create(folders.data_dir, folders.config_dir));
  std::optional<std::filesystem::path> file = opts.endpoints_file;
  // A file named in the options wins; the environment variable is consulted only without one, and
  // an empty value counts as unset.
  if (!file) {
    if (const char* env = std::getenv("QUARRYTIDE_ENDPOINTS_FILE"); env && *env) file = env;
  }
  if (file) TRY(state->endpoints.apply_file(*file));
  state->resource_dir = opts.resource_dir ? *opts.resource_dir : platform::resource_dir();
  // Before the first command: what a killed earlier run left behind goes.
  (void)instances::sweep_leftovers(*state);
  return state;
}

// The task captures a reference to the state, not a copy, so the state must outlive the task.
void start_background_tasks(runtime::AppHandle& app) {
  // One pass, never awaited; a failure is only logged.
  app.tasks.spawn([&state = app.state] { accounts::refresh_active_account_task(state); });
}

}  // namespace qt::commands
