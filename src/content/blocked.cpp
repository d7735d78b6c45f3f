#include "content/blocked.hpp"

#include <algorithm>

namespace qt::content {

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

void register_blocked_batch(runtime::AppHandle& app, BlockedBatch batch) {
  if (batch.files.empty()) return;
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
  }
  emit_blocked_files(app);
}

}  // namespace qt::content
