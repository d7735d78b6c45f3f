#pragma once
// The category list behind `content_categories`: Modrinth's tags (also for
// "all", kept 1800 s under "modrinth:tags"), CurseForge's categories of a
// class, or the fixed Hangar table.

#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/model.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::catalogue {

struct ContentCategory {
  std::string id;    // the platform's key: a tag name, a CurseForge id, a Hangar id
  std::string name;  // the label shown
  bool operator==(const ContentCategory&) const = default;
  core::json::ordered serialize() const;
};

// A tag name as a label: each piece between "-" with its first character in
// upper case, the pieces joined by one blank ("game-mechanics" → "Game Mechanics").
std::string modrinth_tag_label(std::string_view name);

// Sorts by name, comparing UTF-8 bytes; equal names keep their order.
void sort_categories_by_name(std::vector<ContentCategory>& list);

core::Result<std::vector<ContentCategory>> content_categories(state::AppState& state, catalogue_model::SearchPlatform platform,
                                                              state::ContentType type);

}  // namespace qt::catalogue
