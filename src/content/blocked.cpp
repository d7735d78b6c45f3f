#include "content/blocked.hpp"

#include <algorithm>

namespace qt {

json::ordered BlockedFile::serialize() const {
  json::ordered j;
  j["fileId"] = file_id;
  j["projectId"] = project_id;
  j["title"] = title;
  j["fileName"] = file_name;
  j["sha1"] = json::or_null(sha1);
  j["pageUrl"] = page_url;
  j["resolved"] = resolved;
  return j;
}

json::ordered BlockedBatch::serialize() const {
  json::ordered j;
  j["id"] = id;
  j["title"] = title;
  j["instanceId"] = json::or_null(instance_id);
  auto arr = json::ordered::array();
  for (const auto& f : files) arr.push_back(f.serialize());
  j["files"] = std::move(arr);
  return j;
}

std::vector<BlockedBatch> blocked_list_snapshot(AppState& state) {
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

json::ordered blocked_list_view(AppState& state) {
  auto arr = json::ordered::array();
  for (const auto& b : blocked_list_snapshot(state)) arr.push_back(b.serialize());
  return arr;
}

}  // namespace qt
