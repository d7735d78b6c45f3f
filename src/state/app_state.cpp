/*
 * Builds the application state in steps, each returning its failure to the caller before the next
 * one runs. Both folders come first, because loading the settings may write config.json and
 * opening the database uses data_dir.
 */
#include "state/app_state.hpp"

#include "core/files.hpp"
#include "state/migrations.hpp"

namespace qt::state {

core::Result<std::unique_ptr<AppState>> AppState::create(const std::filesystem::path& data_dir,
                                                         const std::filesystem::path& config_dir) {
  TRY(core::files::create_dirs(data_dir));
  TRY(core::files::create_dirs(config_dir));
  auto config = TRY(load_app_config(config_dir));
  auto db = TRY(open_database(data_dir));
  auto http = TRY(net::HttpClient::create());
  return std::make_unique<AppState>(std::move(http), std::move(config), data_dir, std::move(db));
}

}  // namespace qt::state
