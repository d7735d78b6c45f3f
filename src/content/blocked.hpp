#pragma once
// Files a platform does not let launchers download, gathered per install
// target until the user fetches them by hand. Batches live in memory only
// (AppState::blocked, keyed by batch id); the page sees them through
// "blocked-files" and `blocked_list`.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "state/app_state.hpp"
#include "state/content_row.hpp"

namespace qt::content {

struct BlockedFile {
  std::string file_id;
  std::string project_id;
  std::string title;
  std::string file_name;  // a bare name, looked for in the Downloads folder
  std::optional<std::string> sha1;
  std::string page_url;
  std::filesystem::path destination;     // never leaves the back end
  std::optional<state::InstalledContent> row;   // never leaves the back end
  bool resolved = false;

  core::json::ordered serialize() const;
};

struct BlockedBatch {
  std::string id;
  std::string title;
  std::optional<std::string> instance_id;
  std::vector<BlockedFile> files;

  core::json::ordered serialize() const;
};

// Copies of every batch, sorted by title in byte order (stable).
std::vector<BlockedBatch> blocked_list_snapshot(state::AppState& state);
// The JSON view: the snapshot as an array.
core::json::ordered blocked_list_view(state::AppState& state);

}  // namespace qt::content
