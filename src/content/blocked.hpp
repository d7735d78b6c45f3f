#pragma once
// Files a platform does not let launchers download, gathered per install
// target until the user fetches them by hand. Batches live in memory only
// (AppState::blocked, keyed by batch id); the page sees them through
// "blocked-files" and `blocked_list`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "runtime/app_handle.hpp"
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
  std::optional<std::uint64_t> size;  // the platform's length, when it gives one; never leaves the back end

  core::json::ordered serialize() const;
};

struct BlockedBatch {
  std::string id;
  std::string title;
  std::optional<std::string> instance_id;
  std::vector<BlockedFile> files;

  core::json::ordered serialize() const;
};

// How the Downloads watcher looks: every `interval`, in the folder the
// lookup names (a failed lookup skips the pass).
struct BlockedWatch {
  std::chrono::milliseconds interval{2000};
  std::function<core::Result<std::filesystem::path>()> downloads_dir;  // empty: the user's download folder
};

// Adds the batch, or merges it into the stored one of the same id (which
// keeps its title and instance); a file replaces every stored file of the
// same file id and goes to the end. Sends "blocked-files" and starts the
// Downloads watcher when none runs. A batch without files changes nothing.
void register_blocked_batch(runtime::AppHandle& app, BlockedBatch batch);
void register_blocked_batch(runtime::AppHandle& app, BlockedBatch batch, const BlockedWatch& watch);

// Takes the file at `path` for one withheld file. The file must have the
// platform's length and SHA-1 where these are known (else the checksum
// error, and nothing changes); it is copied into the
// destination through a temporary file, checked again as it is copied. For
// an instance batch whose file carries a row, the instance's other files of
// the same project are removed then and the row is recorded. The file at
// `path` stays where it is. A batch whose instance is gone ends here.
core::Status resolve_blocked_file(runtime::AppHandle& app, std::string_view batch_id, std::string_view file_id,
                                  const std::filesystem::path& path);

// The watcher: looks for every unresolved file in the Downloads folder each
// interval. It ends batches whose instance was deleted, stops once nothing is
// left to look for (a later registration starts a new one) and ends when the
// worker pool shuts down. Runs on the caller's thread; registration starts it
// on the worker pool.
void watch_downloads_for_blocked(runtime::AppHandle app, BlockedWatch watch);

// Sends "blocked-files" with the JSON view.
void emit_blocked_files(runtime::AppHandle& app);

// Forgets a batch (an unknown id changes nothing) and sends "blocked-files";
// files already copied stay where they are.
void dismiss_blocked_batch(runtime::AppHandle& app, std::string_view batch_id);

// Copies of every batch, sorted by title in byte order (stable).
std::vector<BlockedBatch> blocked_list_snapshot(state::AppState& state);
// The JSON view: the snapshot as an array.
core::json::ordered blocked_list_view(state::AppState& state);

}  // namespace qt::content
