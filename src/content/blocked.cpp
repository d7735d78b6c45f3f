#include "content/blocked.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "content/installed_files.hpp"
#include "core/files.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "platform/user_dirs.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

namespace {

constexpr std::string_view kLogTarget = "quarrytide_lib::content::blocked";

core::AppError not_the_expected_file(const std::filesystem::path& path) {
  return core::AppError::download(fmt::format("\"{}\" ist nicht die erwartete Datei (Prüfsumme stimmt nicht).", path.string()));
}

bool same_digest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && core::strings::ascii_lower(a) == core::strings::ascii_lower(b);
}

// What a withheld file must be: the platform's length and SHA-1, where known.
struct Expected {
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha1;

  core::Status check(const std::filesystem::path& path, std::uint64_t length, std::string_view digest) const {
    if (size && length != *size) return core::fail(not_the_expected_file(path));
    if (sha1 && !same_digest(digest, *sha1)) return core::fail(not_the_expected_file(path));
    return {};
  }
};

// Looks at the file at `path` before anything is written: the length first,
// then the digest, streamed.
core::Status verify_source(const std::filesystem::path& path, const Expected& expected) {
  std::error_code ec;
  auto length = std::filesystem::file_size(path, ec);
  if (ec) return core::fail(core::io_error(ec));
  if (expected.size && length != *expected.size) return core::fail(not_the_expected_file(path));
  if (!expected.sha1) return {};
  auto digest = TRY(core::hash::file_hex(path, core::hash::Algo::Sha1));
  return expected.check(path, length, digest);
}

// Copies through a temporary file beside the destination, counting and
// hashing what is copied; only bytes that pass replace the destination.
core::Status copy_checked(const std::filesystem::path& path, const std::filesystem::path& destination,
                          const Expected& expected) {
  core::hash::Hasher hasher(core::hash::Algo::Sha1);
  std::uint64_t length = 0;
  return core::files::copy_atomic(
      path, destination,
      [&](std::string_view chunk) {
        length += chunk.size();
        if (expected.sha1) hasher.update(chunk);
      },
      [&]() -> core::Status { return expected.check(path, length, expected.sha1 ? hasher.finish_hex() : std::string()); });
}

core::AppError invalid_destination(const std::filesystem::path& destination) {
  return core::AppError::install(fmt::format("Ungültiger Pfad: {}", destination.string()));
}

// A destination stays inside its target: for an instance its game folder,
// with no link on the way; for a plain folder an absolute path without "."
// or ".." parts ending in a plain name.
core::Status check_destination(state::AppState& state, const std::optional<std::string>& instance_id,
                               const std::filesystem::path& destination) {
  if (!destination.is_absolute() || !core::paths::is_plain_component(destination.filename().string()))
    return core::fail(invalid_destination(destination));
  for (const auto& part : destination)
    if (part == "." || part == "..") return core::fail(invalid_destination(destination));
  if (instance_id) {
    auto game = state::instance_game_dir(state.data_dir, *instance_id);
    if (!core::paths::is_within(game, destination) || core::paths::crosses_link(game, destination))
      return core::fail(invalid_destination(destination));
  }
  return {};
}

// Drops a batch, whatever it holds; true when there was one.
bool drop_batch(state::AppState& state, std::string_view batch_id) {
  auto map = state.blocked.lock();
  auto it = map->find(std::string(batch_id));
  if (it == map->end()) return false;
  map->erase(it);
  return true;
}

// Whether the instance is known to be gone (a failed lookup is no proof).
bool instance_gone(state::AppState& state, const std::string& instance_id) {
  auto loaded = state::load_instance(state, instance_id);
  return !loaded && loaded.error().kind() == core::ErrorKind::NotFound;
}

// Ends the batches whose instance was deleted; true when one ended.
bool end_batches_of_deleted_instances(state::AppState& state) {
  std::vector<std::pair<std::string, std::string>> instance_batches;
  {
    auto map = state.blocked.lock();
    for (const auto& [id, batch] : *map)
      if (batch && batch->instance_id) instance_batches.emplace_back(id, *batch->instance_id);
  }
  bool ended = false;
  for (const auto& [batch_id, instance_id] : instance_batches)
    if (instance_gone(state, instance_id) && drop_batch(state, batch_id)) ended = true;
  return ended;
}

// The watcher ends when there is nothing left to look for; the check and the
// clearing of the flag share the registration's lock, so a batch registered
// meanwhile either keeps this watcher going or starts the next one.
bool stop_when_nothing_left(state::AppState& state) {
  auto map = state.blocked.lock();
  for (const auto& [id, batch] : *map)
    if (batch)
      for (const auto& f : batch->files)
        if (!f.resolved) return false;
  state.blocked_watcher_started.store(false);
  return true;
}

struct Pending {
  std::string batch_id;
  std::string file_id;
  std::string file_name;
  bool verifiable = false;  // a length or a digest is known
};

std::vector<Pending> collect_pending(state::AppState& state) {
  std::vector<Pending> out;
  auto map = state.blocked.lock();
  for (const auto& [id, batch] : *map) {
    if (!batch) continue;
    for (const auto& f : batch->files)
      if (!f.resolved) out.push_back({id, f.file_id, f.file_name, f.sha1.has_value() || f.size.has_value()});
  }
  return out;
}

// A file's length and modification time, as last seen.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// What the watcher remembers of a candidate between passes.
struct Seen {
  Stamp stamp;
  bool refused = false;  // its content was not the expected file
};

// Only a regular file itself counts; a folder or a link of that name does not.
std::optional<Stamp> regular_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

using SeenMap = std::map<std::pair<std::string, std::string>, Seen>;

// One look into the Downloads folder; true when a file was taken.
bool watch_pass(runtime::AppHandle& app, const std::filesystem::path& downloads, SeenMap& seen) {
  SeenMap next;
  bool changed = false;
  for (const auto& entry : collect_pending(app.state)) {
    // A platform's name is a bare name; anything else would look outside the folder.
    if (!core::paths::is_plain_component(entry.file_name)) continue;
    auto candidate = downloads / entry.file_name;
    auto stamp = regular_file_stamp(candidate);
    if (!stamp) continue;
    auto key = std::make_pair(entry.batch_id, entry.file_id);
    auto before = seen.find(key);
    bool unchanged = before != seen.end() && before->second.stamp == *stamp;
    // The same bytes as last time were refused already: no second hash.
    if (unchanged && before->second.refused) {
      next[key] = before->second;
      continue;
    }
    // With nothing to check it against, a file is taken only once it stayed
    // unchanged for a whole interval, so a download still being written is not.
    if (!entry.verifiable && !unchanged) {
      next[key] = Seen{*stamp, false};
      continue;
    }
    auto taken = resolve_blocked_file(app, entry.batch_id, entry.file_id, candidate);
    if (taken) {
      changed = true;
      continue;
    }
    next[key] = Seen{*stamp, taken.error().kind() == core::ErrorKind::Download};
    core::log::debug(kLogTarget, "{}: {}", entry.file_name, taken.error().display());
  }
  seen = std::move(next);
  return changed;
}

}  // namespace

core::json::ordered BlockedFile::serialize() const {
  core::json::ordered j;
  j["fileId"] = file_id;
  j["projectId"] = project_id;
  j["title"] = title;
  j["fileName"] = file_name;
  j["sha1"] = core::json::or_null(sha1);
  j["pageUrl"] = page_url;
  j["resolved"] = resolved;
  return j;
}

core::json::ordered BlockedBatch::serialize() const {
  core::json::ordered j;
  j["id"] = id;
  j["title"] = title;
  j["instanceId"] = core::json::or_null(instance_id);
  auto arr = core::json::ordered::array();
  for (const auto& f : files) arr.push_back(f.serialize());
  j["files"] = std::move(arr);
  return j;
}

std::vector<BlockedBatch> blocked_list_snapshot(state::AppState& state) {
  std::vector<BlockedBatch> out;
  {
    auto map = state.blocked.lock();
    out.reserve(map->size());
    for (const auto& [id, batch] : *map)
      if (batch) out.push_back(*batch);
  }
  std::stable_sort(out.begin(), out.end(), [](const BlockedBatch& a, const BlockedBatch& b) { return a.title < b.title; });
  return out;
}

core::json::ordered blocked_list_view(state::AppState& state) {
  auto arr = core::json::ordered::array();
  for (const auto& b : blocked_list_snapshot(state)) arr.push_back(b.serialize());
  return arr;
}

void emit_blocked_files(runtime::AppHandle& app) { app.events.emit("blocked-files", blocked_list_view(app.state)); }

void dismiss_blocked_batch(runtime::AppHandle& app, std::string_view batch_id) {
  drop_batch(app.state, batch_id);
  emit_blocked_files(app);
}

void register_blocked_batch(runtime::AppHandle& app, BlockedBatch batch) { register_blocked_batch(app, std::move(batch), {}); }

void register_blocked_batch(runtime::AppHandle& app, BlockedBatch batch, const BlockedWatch& watch) {
  if (batch.files.empty()) return;
  bool start_watcher = false;
  {
    auto map = app.state.blocked.lock();
    auto& stored = (*map)[batch.id];
    if (!stored) {
      stored = std::make_shared<BlockedBatch>();
      stored->id = batch.id;
      stored->title = std::move(batch.title);
      stored->instance_id = std::move(batch.instance_id);
    }
    for (auto& file : batch.files) {
      std::erase_if(stored->files, [&](const BlockedFile& f) { return f.file_id == file.file_id; });
      stored->files.push_back(std::move(file));
    }
    // Under the lock, so that a watcher stopping for lack of work and this
    // registration agree on whether one runs.
    start_watcher = !app.state.blocked_watcher_started.exchange(true);
  }
  emit_blocked_files(app);
  if (start_watcher) app.tasks.spawn_waiting([app, watch] { watch_downloads_for_blocked(app, watch); });
}

core::Status resolve_blocked_file(runtime::AppHandle& app, std::string_view batch_id, std::string_view file_id,
                                  const std::filesystem::path& path) {
  BlockedFile file;
  std::optional<std::string> instance_id;
  {
    auto map = app.state.blocked.lock();
    auto it = map->find(std::string(batch_id));
    if (it == map->end() || !it->second) return core::fail(core::AppError::not_found("Download-Liste nicht gefunden."));
    auto& files = it->second->files;
    auto f = std::find_if(files.begin(), files.end(), [&](const BlockedFile& x) { return x.file_id == file_id; });
    if (f == files.end()) return core::fail(core::AppError::not_found("Datei nicht gefunden."));
    file = *f;
    instance_id = it->second->instance_id;
  }
  if (file.resolved) return {};

  TRY(check_destination(app.state, instance_id, file.destination));
  if (instance_id) {
    auto instance = state::load_instance(app.state, *instance_id);
    if (!instance) {
      // The instance was deleted: its batch ends with it.
      if (instance.error().kind() == core::ErrorKind::NotFound && drop_batch(app.state, batch_id)) emit_blocked_files(app);
      return core::fail(instance.error());
    }
  }

  const Expected expected{file.size, file.sha1};
  TRY(verify_source(path, expected));
  TRY(core::files::create_dirs(file.destination.parent_path()));
  TRY(copy_checked(path, file.destination, expected));

  if (instance_id && file.row) {
    // The old version goes only now that its replacement is in place.
    auto content = TRY(state::list_instance_content(app.state, *instance_id));
    TRY(remove_replaced_content(app.state, *instance_id, content, *file.row));
    TRY(state::upsert_instance_content(app.state, *instance_id, *file.row));
  }

  auto map = app.state.blocked.lock();
  if (auto it = map->find(std::string(batch_id)); it != map->end() && it->second)
    for (auto& f : it->second->files)
      if (f.file_id == file_id) {
        f.resolved = true;
        break;
      }
  return {};
}

void watch_downloads_for_blocked(runtime::AppHandle app, BlockedWatch watch) {
  if (!watch.downloads_dir) watch.downloads_dir = platform::downloads_dir;
  SeenMap seen;
  while (true) {
    if (app.tasks.stopping().wait_for(watch.interval)) {
      auto map = app.state.blocked.lock();
      app.state.blocked_watcher_started.store(false);
      return;
    }
    if (end_batches_of_deleted_instances(app.state)) emit_blocked_files(app);
    if (stop_when_nothing_left(app.state)) return;
    auto downloads = watch.downloads_dir();
    if (!downloads) continue;
    if (watch_pass(app, *downloads, seen)) emit_blocked_files(app);
  }
}

}  // namespace qt::content
