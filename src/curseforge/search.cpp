/*
 * Turns a neutral search query into one CurseForge request and its reply into neutral hits.
 * search_curseforge settles page size and index, has search_request build the address, adds the
 * API headers, and passes each decoded mod through hit_from_mod. The page size is clamped by the
 * same function wherever it is used, so the index, the request and the reported result agree.
 */
#include "curseforge/search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue_model/page.hpp"
#include "core/utf8.hpp"
#include "curseforge/access.hpp"
#include "state/app_state.hpp"

namespace qt::curseforge {

namespace {

std::string_view sort_field(catalogue_model::SearchSort sort) {
  switch (sort) {
    case catalogue_model::SearchSort::Relevance: return "2";
    case catalogue_model::SearchSort::Downloads: return "6";
    case catalogue_model::SearchSort::Updated: return "3";
    case catalogue_model::SearchSort::Newest: return "11";
  }
  // Reached only by a value outside the cases above, which then sorts like Relevance.
  return "2";
}

// An empty result means that no loader filter is sent, as for Vanilla.
std::optional<std::string_view> mod_loader_type(state::Loader loader) {
  switch (loader) {
    case state::Loader::Forge: return "1";
    case state::Loader::Fabric: return "4";
    case state::Loader::Quilt: return "5";
    case state::Loader::NeoForge: return "6";
    case state::Loader::Vanilla: return std::nullopt;
  }
  return std::nullopt;
}

// A download count as CurseForge sends it (any JSON number) as a whole number:
// the fraction cut off, negatives and NaN 0, too large ones the largest.
uint64_t whole_downloads(double d) {
  // Written as a negated comparison because any comparison with NaN is false, so NaN ends up here
  // along with zero and negatives.
  if (!(d > 0)) return 0;
  // The bound is 2^64, which a double holds exactly. Converting a value that large to uint64_t
  // would be undefined, so it is caught before the cast; 1234.9 passes and becomes 1234.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

}  // namespace

const core::json::Record<Pagination>& Pagination::json_record() {
  static const core::json::Record<Pagination> r{"Pagination", {core::json::required("totalCount", &Pagination::totalCount)}};
  return r;
}

const core::json::Record<SearchResponse>& SearchResponse::json_record() {
  static const core::json::Record<SearchResponse> r{
      "SearchResponse",
      {core::json::required("data", &SearchResponse::data), core::json::required("pagination", &SearchResponse::pagination)}};
  return r;
}

uint32_t class_id(state::ContentType type) {
  switch (type) {
    case state::ContentType::Modpack: return 4471;
    case state::ContentType::Mod: return 6;
    case state::ContentType::Shader: return 6552;
    case state::ContentType::ResourcePack: return 12;
    case state::ContentType::DataPack: return 6945;
    case state::ContentType::Plugin: return 5;
  }
  return 6;
}

// 0 becomes 1 and 200 becomes 50. The result is never 0, so each page moves the index forward.
uint32_t search_page_size(uint32_t page_size) { return page_size == 0 ? 1 : std::min<uint32_t>(page_size, 50); }

// Pages count from 0: size 20 and page 3 give 60, while size 50 and page 300 give 9950 instead of
// 15000. The subtraction cannot wrap, as size is at most 50.
uint64_t search_index(uint32_t page_size, uint32_t page) {
  const uint64_t size = search_page_size(page_size);
  // At most 50 × (2^32 − 1): no overflow in 64 bits.
  return std::min(size * page, kSearchWindow - size);
}

net::Request search_request(std::string_view api_base, const catalogue_model::SearchQuery& q, uint64_t index) {
  std::vector<std::pair<std::string, std::string>> pairs{
      {"gameId", "432"},
      {"classId", std::to_string(class_id(q.project_type))},
      {"sortField", std::string(sort_field(q.sort))},
      {"sortOrder", "desc"},
      {"index", std::to_string(index)},
      {"pageSize", std::to_string(search_page_size(q.page_size))},
  };
  // The text is trimmed first, so a query of blanks alone sends no searchFilter.
  if (auto text = core::utf8::trim(q.query); !text.empty()) pairs.emplace_back("searchFilter", std::string(text));
  if (q.game_version && !q.game_version->empty()) pairs.emplace_back("gameVersion", *q.game_version);
  // The loader narrows only mods and modpacks; for other content types a chosen loader is ignored.
  if (q.loader && (q.project_type == state::ContentType::Mod || q.project_type == state::ContentType::Modpack))
    if (auto t = mod_loader_type(*q.loader)) pairs.emplace_back("modLoaderType", std::string(*t));
  if (q.category && !q.category->empty()) pairs.emplace_back("categoryId", *q.category);
  return net::Request::get(std::string(api_base) + "/mods/search?" + net::form_encode(pairs));
}

catalogue_model::SearchHit hit_from_mod(Mod mod, state::ContentType type) {
  catalogue_model::SearchHit out;
  out.platform = state::Platform::CurseForge;
  out.id = std::to_string(mod.id);
  // Taken while the mod is still whole, because the lines below move its strings out.
  out.url = curseforge_page_url(mod);
  out.slug = std::move(mod.slug);
  out.title = std::move(mod.name);
  out.description = std::move(mod.summary);
  // Only the first listed author is kept; without authors the field keeps its default.
  if (!mod.authors.empty()) out.author = std::move(mod.authors.front().name);
  if (mod.logo) out.icon_url = catalogue_model::web_link(std::move(mod.logo->thumbnail_url));
  out.downloads = whole_downloads(mod.download_count);
  out.updated = std::move(mod.date_modified);
  for (auto& c : mod.categories) out.categories.push_back(std::move(c.name));
  // This is the type that was searched for, not one derived from the mod's own class_id.
  out.project_type = type;
  return out;
}

core::Result<catalogue_model::SearchResult> search_curseforge(const state::AppState& state, const catalogue_model::SearchQuery& query) {
  catalogue_model::SearchResult out;
  out.page = query.page;
  out.page_size = search_page_size(query.page_size);
  const auto index = search_index(query.page_size, query.page);
  // Headers are applied before the HTTP client is touched, so a failure here returns without a
  // request.
  auto request = TRY(apply_curseforge_headers(state, search_request(state.endpoints.curseforge, query, index)));
  auto reply = TRY(catalogue_model::decode_platform_page<SearchResponse>(*state.http, request, catalogue_model::label::kCurseForgeSearch,
                                                                         "data", out.page_size));
  out.hits.reserve(reply.data.size());
  for (auto& m : reply.data) out.hits.push_back(hit_from_mod(std::move(m), query.project_type));
  // A reported total of 25000 becomes 10000, so callers do not offer pages beyond the search
  // window.
  out.total = std::min(reply.pagination.totalCount, kSearchWindow);
  return out;
}

}  // namespace qt::curseforge
