#pragma once
// Content search on CurseForge: one GET {curseforge}/mods/search per call,
// carrying the API key, and the mapping of its mods to neutral search hits.
// CurseForge serves only the first 10000 results of a search: a page that
// would begin past the last window of that range is not asked for and gives
// no hits, and the reported total never exceeds 10000.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/model.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "curseforge/records.hpp"
#include "net/http.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::curseforge {

inline constexpr uint64_t kSearchWindow = 10000;

struct Pagination {
  uint64_t totalCount = 0;
  static const core::json::Record<Pagination>& json_record();
};

struct SearchResponse {
  std::vector<Mod> data;
  Pagination pagination;
  static const core::json::Record<SearchResponse>& json_record();
};

// CurseForge's class of a content type (mod 6, modpack 4471, …).
uint32_t class_id(state::ContentType type);
// The page size sent: `page_size` within 1..50.
uint32_t search_page_size(uint32_t page_size);
// The index of the first hit of a page: page size × page (in 64 bits, so it
// never wraps), at most the start of the last window that ends at 10000.
uint64_t search_index(uint32_t page_size, uint32_t page);
// GET {api_base}/mods/search with the query pairs in their fixed order, for
// a page whose index is `index`; without the API key.
net::Request search_request(std::string_view api_base, const catalogue_model::SearchQuery& query, uint64_t index);
// The neutral hit of one mod; an icon that is no http(s) address reads as none.
catalogue_model::SearchHit hit_from_mod(Mod mod, state::ContentType type);

// One search page ("CurseForge-Suche") of at most the page size sent, however
// many mods the reply lists. Without an API key it fails with the missing-key
// error and sends nothing; a page past the reachable window sends nothing and
// gives no hits and total 0.
core::Result<catalogue_model::SearchResult> search_curseforge(const state::AppState& state, const catalogue_model::SearchQuery& query);

}  // namespace qt::curseforge
