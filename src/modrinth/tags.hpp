#pragma once
// Modrinth's category tags: the reply of GET {modrinth}/tag/category.

#include <string>

#include "core/json.hpp"

namespace qt::modrinth {

struct Tag {
  std::string name;          // the tag's key, e.g. "game-mechanics"
  std::string project_type;  // "mod", "modpack", "shader", "resourcepack", …
  std::string header;        // the group it is shown under
  static const core::json::Record<Tag>& json_record();
};

}  // namespace qt::modrinth
