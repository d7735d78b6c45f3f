/*
 * Counts the distinct folders that archive names create by walking each name through a map of
 * numbered folders.
 */
#include "core/folder_tally.hpp"

#include <fmt/format.h>

#include <vector>

namespace qt::core {

uint64_t FolderTally::add(std::span<const std::string> parts, bool folder) {
  const size_t folders = folders_of(parts.size(), folder);
  uint64_t added = 0;
  size_t node = 0;
  bool known = true;  // every folder of this name so far is remembered
  for (size_t i = 0; i < folders; ++i) {
    std::string key;
    if (known) {
      // The parent's number keeps equal names apart: "a/b" is stored as "0/a" for node 1 and "1/b"
      // for node 2.
      key = fmt::format("{}/{}", node, parts[i]);
      if (auto it = nodes_.find(key); it != nodes_.end()) {
        node = it->second;
        continue;
      }
    }
    ++added;
    if (known && nodes_.size() < kMaxTrackedFolders) {
      node = nodes_.size() + 1;
      nodes_.emplace(std::move(key), node);
    } else {
      known = false;  // the rest of this name counts as new
    }
  }
  // Stops at the maximum, as a wrapped count would look small.
  count_ = count_ > UINT64_MAX - added ? UINT64_MAX : count_ + added;
  return added;
}

uint64_t FolderTally::add(const std::filesystem::path& rel, bool folder) {
  std::vector<std::string> parts;
  for (const auto& part : rel) parts.push_back(part.string());
  return add(parts, folder);
}

}  // namespace qt::core
