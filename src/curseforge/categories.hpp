#pragma once
// CurseForge's category list of one content type, kept 1800 s in the
// platform-data cache under "curseforge:categories:{class id}".

#include <array>
#include <string>
#include <vector>

#include "catalogue_model/cache.hpp"
#include "core/error.hpp"
#include "net/http.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::curseforge {

// (id in decimal, name, slug) of one category that is no class.
using CategoryTriple = catalogue_model::TextTriple;

// GET {api_base}/categories?gameId=432&classId={class id}, without the API key.
net::Request categories_request(std::string_view api_base, state::ContentType type);

// The categories of the content type's class, in reply order, classes left
// out: from the cache while fresh, else fetched ("CurseForge-Kategorien")
// and stored. Without an API key it fails with the missing-key error; a
// failure sends nothing further and leaves the cache as it was.
core::Result<std::vector<CategoryTriple>> fetch_curseforge_categories(state::AppState& state, state::ContentType type);

}  // namespace qt::curseforge
