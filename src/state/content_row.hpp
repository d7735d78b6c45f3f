#pragma once
// Rows of instance_content: which platform project and version each
// installed file of an instance came from. The row mapping and statements
// live in state/content_store.

#include <optional>
#include <string>
#include <unordered_map>

#include "state/enums.hpp"

namespace qt::state {

struct InstalledContent {
  std::string path;  // relative to the game directory, components joined by "/"
  ContentType project_type = ContentType::Mod;
  std::optional<Platform> platform;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> title;
  std::optional<std::string> version_name;
  std::optional<std::string> icon_url;
};

using ContentMap = std::unordered_map<std::string, InstalledContent>;

}  // namespace qt::state
