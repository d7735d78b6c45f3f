#pragma once
// Content search on Modrinth: one GET {modrinth}/search per call, its reply
// records and their mapping to the neutral search hit. Nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/model.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "modrinth/site.hpp"
#include "net/http.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::modrinth {

// One project of a search reply.
struct Hit {
  std::string project_id;
  std::optional<std::string> slug;
  std::string title;
  std::string description;
  std::string author;
  std::optional<std::string> icon_url;
  uint64_t downloads = 0;
  std::optional<std::string> date_modified;
  std::vector<std::string> display_categories;
  static const core::json::Record<Hit>& json_record();
};

struct SearchResponse {
  std::vector<Hit> hits;
  uint64_t total_hits = 0;
  static const core::json::Record<SearchResponse>& json_record();
};

// The number of hits asked for: `page_size` within 1..100.
uint32_t search_limit(uint32_t page_size);
// The facets text of a query: compact JSON, groups of alternatives, in the
// order project type, game version, loader, category.
std::string search_facets(const catalogue_model::SearchQuery& query);
// GET {api_base}/search?query=…&facets=…&index=…&offset=…&limit=…; the
// offset is limit × page, worked out in 64 bits.
net::Request search_request(std::string_view api_base, const catalogue_model::SearchQuery& query);
// The neutral hit; its page is {website}/{type}/{slug}, the slug one encoded
// segment, and an icon that is no http(s) address reads as none.
catalogue_model::SearchHit hit_from_modrinth(Hit hit, state::ContentType type);

// One search page ("Modrinth-Suche"); the result reports the limit sent as its
// page size and holds at most that many hits, however many the reply lists.
core::Result<catalogue_model::SearchResult> search_modrinth(const state::AppState& state, const catalogue_model::SearchQuery& query);

}  // namespace qt::modrinth
