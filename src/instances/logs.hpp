#pragma once
// The launcher logs of an instance (one file per game start in its
// launcher-logs folder): listed, read and copied out for the page.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "state/app_state.hpp"

namespace qt::instances {

struct LogFileInfo {
  std::string name;
  uint64_t size = 0;
  int64_t modified = 0;  // Unix seconds, 0 before the epoch

  core::json::ordered serialize() const;
};

// Plain files of the folder, newest first (a stable sort); never fails.
std::vector<LogFileInfo> logs_list(state::AppState& state, std::string_view id);
// NotFound "Ungültiger Log-Name." for a name with "/", ":", "\" or "..";
// NotFound "Log nicht gefunden." when the file cannot be read.
core::Result<std::string> read_launcher_log(state::AppState& state, std::string_view id, std::string_view name);
// Writes the log's text to `dest`, creating or emptying it.
core::Status export_launcher_log(state::AppState& state, std::string_view id, std::string_view name,
                                 const std::filesystem::path& dest);

}  // namespace qt::instances
