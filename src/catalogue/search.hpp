#pragma once
// The content search behind `content_search`: one platform, Hangar, or
// Modrinth and CurseForge together ("all"), merged into one page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/model.hpp"
#include "core/error.hpp"
#include "curseforge/categories.hpp"
#include "hangar/records.hpp"
#include "net/http.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::catalogue {

inline constexpr std::string_view kNoCurseForgeCategory =
    "CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse.";

// Only the alphabetic and numeric characters of a text, each in its full
// lower-case form: "Armor, Tools & Weapons" gives "armortoolsweapons".
std::string normalize_category_key(std::string_view text);

// The name a Modrinth category id is looked for under on CurseForge
// ("library" → "apiandlibrary", …); other ids unchanged.
std::string_view translate_category(std::string_view modrinth_id);

// The id of the CurseForge category that matches a Modrinth category: an
// exact match of the normalised name, then of the slug, category by
// category; else the first whose normalised slug, then name, starts with it.
// A category whose key is empty matches nothing.
std::optional<std::string> match_curseforge_category(std::string_view modrinth_id,
                                                     const std::vector<curseforge::CategoryTriple>& categories);

// GET {api_base}/projects with limit, offset, query, sort, version,
// platform and category as the query asks; the offset in 64 bits.
net::Request hangar_search_request(std::string_view api_base, const catalogue_model::SearchQuery& query);
// The neutral hit of a Hangar project (always a plugin).
catalogue_model::SearchHit hit_from_hangar(hangar::Project project);
// One Hangar search page ("Hangar-Suche") of at most the limit sent, however
// many projects the reply lists.
core::Result<catalogue_model::SearchResult> search_hangar(const state::AppState& state, const catalogue_model::SearchQuery& query);

// Joins the two pages of a search over all: hits alternating, Modrinth
// first, a hit dropped when its title's key was seen before (titles whose key
// is empty are all kept); totals added; warnings in front of both sides' own.
catalogue_model::SearchResult merge_search_results(std::optional<catalogue_model::SearchResult> modrinth, std::optional<catalogue_model::SearchResult> curseforge,
                                  std::vector<std::string> warnings, uint32_t page, uint32_t page_size);

// Dispatches on the query's platform; "all" asks Modrinth and CurseForge at
// the same time with half the page size each, a failing side becoming a
// warning, and sorted by downloads orders the merged page by them (most
// first, equal counts as merged). Fails only when neither side gave a result.
core::Result<catalogue_model::SearchResult> search_content(state::AppState& state, const catalogue_model::SearchQuery& query);

}  // namespace qt::catalogue
