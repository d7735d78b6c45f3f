/*
 * Answers a catalogue search by handing the query to one platform or, for a search over all, by
 * running CurseForge on a second thread while Modrinth runs on the caller's, then interleaving the
 * two pages. Before that, the Modrinth category is translated and matched against CurseForge's own
 * list. The same normalised text serves as key for that match and for dropping repeated titles.
 * Hangar's request and hit conversion are built here as well, and one limit clamp keeps the limit
 * sent, the number of hits accepted and the page size reported in agreement.
 */
#include "catalogue/search.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "catalogue_model/page.hpp"
#include "core/utf8.hpp"
#include "curseforge/search.hpp"
#include "hangar/site.hpp"
#include "modrinth/search.hpp"
#include "state/app_state.hpp"

namespace qt::catalogue {

namespace {

// Larger page sizes are cut to this. The offset is computed from the cut value, so consecutive
// pages neither overlap nor leave gaps.
constexpr uint32_t kHangarMaxLimit = 25;

// The modrinth side is compared as the raw id, hyphen included; the curseforge side is normalised
// again before it is compared.
struct Translation {
  std::string_view modrinth;
  std::string_view curseforge;
};
constexpr std::array<Translation, 8> kCategoryTranslation{{
    {"library", "apiandlibrary"},
    {"worldgen", "worldgen"},
    {"adventure", "adventureandrpg"},
    {"equipment", "armortoolsandweapons"},
    {"decoration", "cosmetic"},
    {"optimization", "performance"},
    {"game-mechanics", "miscellaneous"},
    {"transportation", "playertransport"},
}};

// Page size 0 gives 1, 10 stays 10 and 100 gives 25.
uint32_t hangar_limit(uint32_t page_size) { return page_size == 0 ? 1 : std::min(page_size, kHangarMaxLimit); }

// nullopt means that no sort parameter is sent. Relevance has nothing to rank by without a search
// text, so such a search is ordered by downloads instead.
std::optional<std::string_view> hangar_sort(catalogue_model::SearchSort sort, bool has_text) {
  switch (sort) {
    case catalogue_model::SearchSort::Relevance: return has_text ? std::nullopt : std::optional<std::string_view>("-downloads");
    case catalogue_model::SearchSort::Downloads: return "-downloads";
    case catalogue_model::SearchSort::Updated: return "-updated";
    case catalogue_model::SearchSort::Newest: return "-newest";
  }
  return std::nullopt;
}

// The Modrinth and CurseForge halves of a search over all.
core::Result<catalogue_model::SearchResult> search_all(state::AppState& state, const catalogue_model::SearchQuery& query) {
  catalogue_model::SearchQuery mr_query = query;
  // Each side gets half, but at least one hit: a page size of 21 asks both for 10, and 0 or 1 asks
  // both for 1.
  mr_query.page_size = std::max<uint32_t>(query.page_size / 2, 1);

  // The CurseForge category: looked up only with a key and a category.
  const bool has_key = state.config.curseforge_api_key.has_value();
  // An empty category filters nothing on either platform.
  const bool has_category = query.category && !query.category->empty();
  std::optional<std::string> cf_category;
  if (has_key && has_category) {
    // When the list cannot be fetched, cf_category stays empty just as when nothing matches, and
    // the CurseForge side is skipped below.
    if (auto list = curseforge::fetch_curseforge_categories(state, query.project_type))
      cf_category = match_curseforge_category(*query.category, *list);
  }
  catalogue_model::SearchQuery cf_query = mr_query;
  cf_query.category = cf_category;
  // Without its category the CurseForge query would return unfiltered hits, so that side is left
  // out when a category was asked for and none was found. Without a key the search still runs, and
  // an error from it ends up among the warnings.
  const bool skip_curseforge = has_key && has_category && !cf_category;

  // Empty means that CurseForge was not asked, which is different from a failed search. Only the
  // second thread writes it.
  std::optional<core::Result<catalogue_model::SearchResult>> cf;
  std::thread cf_side;
  if (!skip_curseforge)
    cf_side = std::thread([&] { cf.emplace(curseforge::search_curseforge(state, cf_query)); });
  auto mr = modrinth::search_modrinth(state, mr_query);
  // The lambda holds cf and cf_query by reference, so the join has to come before cf is read and
  // before either goes out of scope. A skipped side never started a thread and is not joinable.
  if (cf_side.joinable()) cf_side.join();

  std::vector<std::string> warnings;
  std::optional<catalogue_model::SearchResult> mr_result, cf_result;
  if (mr)
    mr_result = std::move(*mr);
  else
    warnings.push_back("Modrinth: " + mr.error().display());
  if (skip_curseforge) warnings.emplace_back(kNoCurseForgeCategory);
  if (cf) {
    if (*cf)
      cf_result = std::move(**cf);
    else
      warnings.push_back("CurseForge: " + cf->error().display());
  }
  // One usable side is enough for a result. With none, the collected warnings become the error
  // text, one per line, including the category notice if CurseForge was skipped.
  if (!mr_result && !cf_result) {
    std::string text;
    for (size_t i = 0; i < warnings.size(); ++i) text += (i ? "\n" : "") + warnings[i];
    return core::fail(core::AppError::download(std::move(text)));
  }
  // The page size reported is what both sides were asked for together: 21 becomes 2 × 10 = 20.
  auto merged = merge_search_results(std::move(mr_result), std::move(cf_result), std::move(warnings), query.page,
                                     2 * mr_query.page_size);
  // Asked for the most downloaded, the page is one list by downloads, not two alternating.
  if (query.sort == catalogue_model::SearchSort::Downloads)
    std::ranges::stable_sort(merged.hits, std::ranges::greater{}, &catalogue_model::SearchHit::downloads);
  return merged;
}

}  // namespace

std::string normalize_category_key(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    // n is the length in bytes of the character at i. A length of 0 has to move on by one byte, or
    // the loop would never end.
    size_t n = core::utf8::decode(text, i, cp);
    if (n == 0) {  // no UTF-8 here: not a letter
      ++i;
      continue;
    }
    // Each character lower-cased alone: no context, such as a word's end, counts.
    if (core::utf8::is_alphanumeric(cp)) out += core::utf8::lower(text.substr(i, n));
    i += n;
  }
  return out;
}

// Compares the id exactly, case included. The result points into the static table or into the
// caller's text, so it must not outlive modrinth_id.
std::string_view translate_category(std::string_view modrinth_id) {
  for (const auto& t : kCategoryTranslation)
    if (t.modrinth == modrinth_id) return t.curseforge;
  return modrinth_id;
}

std::optional<std::string> match_curseforge_category(std::string_view modrinth_id,
                                                     const std::vector<curseforge::CategoryTriple>& categories) {
  const std::string key = normalize_category_key(translate_category(modrinth_id));
  // A key without letters or digits would be a prefix of every category.
  if (key.empty()) return std::nullopt;
  // Exact matches are tried over the whole list before any prefix. In a single pass with the key
  // "food", an earlier "Food Storage" would win over a later "Food".
  for (const auto& [id, name, slug] : categories)
    if (normalize_category_key(name) == key || normalize_category_key(slug) == key) return id;
  for (const auto& [id, name, slug] : categories)
    if (normalize_category_key(slug).starts_with(key) || normalize_category_key(name).starts_with(key)) return id;
  return std::nullopt;
}

net::Request hangar_search_request(std::string_view api_base, const catalogue_model::SearchQuery& q) {
  // The offset must use the clamped limit: page size 40 on page 3 sends limit 25 and offset 75,
  // not 120.
  const uint32_t limit = hangar_limit(q.page_size);
  const uint64_t offset = uint64_t{limit} * q.page;  // at most 25 × (2^32 − 1)
  // A query of blanks alone counts as no text, which also changes the sort chosen for relevance.
  const std::string_view text = core::utf8::trim(q.query);
  std::vector<std::pair<std::string, std::string>> pairs{{"limit", std::to_string(limit)},
                                                         {"offset", std::to_string(offset)}};
  if (!text.empty()) pairs.emplace_back("query", std::string(text));
  if (auto sort = hangar_sort(q.sort, !text.empty())) pairs.emplace_back("sort", std::string(*sort));
  // Version and platform are sent as a pair or not at all.
  if (q.game_version && !q.game_version->empty()) {
    pairs.emplace_back("version", *q.game_version);
    pairs.emplace_back("platform", "PAPER");
  }
  if (q.category && !q.category->empty()) pairs.emplace_back("category", *q.category);
  return net::Request::get(std::string(api_base) + "/projects?" + net::form_encode(pairs));
}

catalogue_model::SearchHit hit_from_hangar(hangar::Project p) {
  catalogue_model::SearchHit out;
  out.platform = state::Platform::Hangar;
  // The address is built first because the moves below empty the owner and slug of p. For the same
  // reason id copies the slug before slug takes it.
  out.url = hangar::project_page_url(p);
  out.id = p.namespace_.slug;
  out.slug = std::move(p.namespace_.slug);
  out.title = std::move(p.name);
  out.description = std::move(p.description);
  out.author = std::move(p.namespace_.owner);
  out.icon_url = catalogue_model::web_link(std::move(p.avatar_url));
  out.downloads = p.stats.downloads;
  out.updated = std::move(p.last_updated);
  out.categories = {hangar::hangar_category_label(p.category)};
  out.project_type = state::ContentType::Plugin;
  return out;
}

core::Result<catalogue_model::SearchResult> search_hangar(const state::AppState& state, const catalogue_model::SearchQuery& query) {
  auto reply = TRY(catalogue_model::decode_platform_page<hangar::Paged<hangar::Project>>(
      *state.http, hangar_search_request(state.endpoints.hangar, query), catalogue_model::label::kHangarSearch, "result",
      hangar_limit(query.page_size)));
  catalogue_model::SearchResult out;
  out.hits.reserve(reply.result.size());
  for (auto& p : reply.result) out.hits.push_back(hit_from_hangar(std::move(p)));
  // The platform's count over all pages, not the number of hits on this one.
  out.total = reply.pagination.count;
  out.page = query.page;
  out.page_size = hangar_limit(query.page_size);
  return out;
}

catalogue_model::SearchResult merge_search_results(std::optional<catalogue_model::SearchResult> modrinth, std::optional<catalogue_model::SearchResult> curseforge,
                                  std::vector<std::string> warnings, uint32_t page, uint32_t page_size) {
  catalogue_model::SearchResult out;
  out.page = page;
  out.page_size = page_size;
  out.warnings = std::move(warnings);
  std::vector<catalogue_model::SearchHit> empty_mr, empty_cf;
  auto& mr_hits = modrinth ? modrinth->hits : empty_mr;
  auto& cf_hits = curseforge ? curseforge->hits : empty_cf;
  for (auto* side : {&modrinth, &curseforge}) {
    if (!*side) continue;
    // Totals of up to 2^64 − 1 each: the sum saturates.
    out.total = (*side)->total > UINT64_MAX - out.total ? UINT64_MAX : out.total + (*side)->total;
    for (auto& w : (*side)->warnings) out.warnings.push_back(std::move(w));
  }

  out.hits.reserve(mr_hits.size() + cf_hits.size());
  std::unordered_set<std::string> seen;
  // The first hit with a key wins, whichever side it is from. Modrinth [A, B] and CurseForge [B,
  // C] give A, then CurseForge's B, then C, because Modrinth's B comes one round later. Repeats
  // within one side are dropped too.
  auto take = [&](catalogue_model::SearchHit& hit) {
    std::string key = normalize_category_key(hit.title);
    // A title without letters or digits names nothing to compare: kept.
    if (!key.empty() && !seen.insert(std::move(key)).second) return;
    out.hits.push_back(std::move(hit));
  };
  // Runs to the length of the longer side; once the shorter is used up, the rest follows without
  // alternating.
  for (size_t i = 0; i < std::max(mr_hits.size(), cf_hits.size()); ++i) {
    if (i < mr_hits.size()) take(mr_hits[i]);
    if (i < cf_hits.size()) take(cf_hits[i]);
  }
  return out;
}

core::Result<catalogue_model::SearchResult> search_content(state::AppState& state, const catalogue_model::SearchQuery& query) {
  switch (query.platform) {
    case catalogue_model::SearchPlatform::Modrinth: return modrinth::search_modrinth(state, query);
    case catalogue_model::SearchPlatform::CurseForge: return curseforge::search_curseforge(state, query);
    case catalogue_model::SearchPlatform::Hangar: return search_hangar(state, query);
    case catalogue_model::SearchPlatform::All: return search_all(state, query);
  }
  // Reached only by a value outside the four enumerators, which is treated as a search over all.
  return search_all(state, query);
}

}  // namespace qt::catalogue
