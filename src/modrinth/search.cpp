/*
 * Turns a neutral search query into one Modrinth request and maps the reply back to neutral hits.
 * search_modrinth drives it: search_request builds the address with the filters from
 * search_facets, the reply is decoded, and hit_from_modrinth converts each entry. search_limit is
 * applied to the request, the decoding and the reported page size alike, and these must agree or
 * the paging would drift.
 */
#include "modrinth/search.hpp"

#include <fmt/format.h>

#include "catalogue_model/page.hpp"
#include "catalogue_model/versions_model.hpp"
#include "net/address_field.hpp"
#include "state/app_state.hpp"

namespace qt::modrinth {

const core::json::Record<Hit>& Hit::json_record() {
  using core::json::optional;
  using core::json::required;
  // The icon goes through net::optional_address, so it is already normalised when
  // hit_from_modrinth checks it.
  static const core::json::Record<Hit> r{"Hit",
                                          {required("project_id", &Hit::project_id), optional("slug", &Hit::slug),
                                           required("title", &Hit::title), optional("description", &Hit::description),
                                           optional("author", &Hit::author), net::optional_address("icon_url", &Hit::icon_url),
                                           optional("downloads", &Hit::downloads),
                                           optional("date_modified", &Hit::date_modified),
                                           optional("display_categories", &Hit::display_categories)}};
  return r;
}

const core::json::Record<SearchResponse>& SearchResponse::json_record() {
  static const core::json::Record<SearchResponse> r{
      "SearchResponse",
      {core::json::required("hits", &SearchResponse::hits), core::json::required("total_hits", &SearchResponse::total_hits)}};
  return r;
}

// A page size of 0 becomes 1 and 250 becomes 100.
uint32_t search_limit(uint32_t page_size) { return page_size == 0 ? 1 : std::min<uint32_t>(page_size, 100); }

std::string search_facets(const catalogue_model::SearchQuery& q) {
  std::vector<std::vector<std::string>> groups;
  // Modrinth requires every outer group to match, and within a group one entry is enough. Each
  // filter is therefore a group of its own: game version "1.20.1" adds ["versions:1.20.1"].
  groups.push_back({fmt::format("project_type:{}", state::name_of(q.project_type))});
  if (q.game_version && !q.game_version->empty()) groups.push_back({"versions:" + *q.game_version});
  // Vanilla adds no loader filter, nor does a loader chosen for content other than mods and
  // modpacks.
  if (q.loader && *q.loader != state::Loader::Vanilla) {
    if (q.project_type == state::ContentType::Mod) {
      std::vector<std::string> group;
      // All accepted loaders share one group, so a mod for any one of them matches; separate
      // groups would demand that it support them all.
      for (const auto& l : catalogue_model::accepted_loaders(*q.loader, q.game_version.value_or("")))
        group.push_back("categories:" + l);
      if (!group.empty()) groups.push_back(std::move(group));
    } else if (q.project_type == state::ContentType::Modpack) {
      // A modpack is matched against the chosen loader alone, without the alternatives that mods
      // get.
      groups.push_back({fmt::format("categories:{}", state::name_of(*q.loader))});
    }
  }
  if (q.category && !q.category->empty()) groups.push_back({"categories:" + *q.category});

  // Compact, with quotation marks, backslashes and control characters escaped
  // and every other character as it is.
  return core::json::dump(nlohmann::json(groups));
}

net::Request search_request(std::string_view api_base, const catalogue_model::SearchQuery& q) {
  // The offset has to count in steps of the limit really sent. Page 3 with a page size of 250
  // gives limit 100 and offset 300; pages count from 0.
  const uint32_t limit = search_limit(q.page_size);
  // At most 100 × (2^32 − 1): no overflow in 64 bits.
  const uint64_t offset = uint64_t{limit} * q.page;
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"query", q.query},
      {"facets", search_facets(q)},
      {"index", std::string(core::json::enum_name(q.sort))},
      {"offset", std::to_string(offset)},
      {"limit", std::to_string(limit)},
  };
  return net::Request::get(std::string(api_base) + "/search?" + net::form_encode(pairs));
}

catalogue_model::SearchHit hit_from_modrinth(Hit h, state::ContentType type) {
  catalogue_model::SearchHit out;
  out.platform = state::Platform::Modrinth;
  // A hit without a slug uses its project id in the link. The id is copied here because it is
  // moved into `out.id` further down, so this line must stay ahead of that move.
  out.slug = h.slug ? std::move(*h.slug) : h.project_id;
  out.url = fmt::format("{}/{}/{}", kWebsiteBase, state::name_of(type), net::url_encode(out.slug));
  out.id = std::move(h.project_id);
  out.title = std::move(h.title);
  out.description = std::move(h.description);
  out.author = std::move(h.author);
  out.icon_url = catalogue_model::web_link(std::move(h.icon_url));
  out.downloads = h.downloads;
  out.updated = std::move(h.date_modified);
  out.categories = std::move(h.display_categories);
  out.project_type = type;
  return out;
}

core::Result<catalogue_model::SearchResult> search_modrinth(const state::AppState& state, const catalogue_model::SearchQuery& query) {
  // A failure returns from here through TRY. The limit is passed along with the name of the list,
  // "hits", to bound what is taken from the reply.
  auto reply = TRY(catalogue_model::decode_platform_page<SearchResponse>(
      *state.http, search_request(state.endpoints.modrinth, query), catalogue_model::label::kModrinthSearch, "hits",
      search_limit(query.page_size)));
  catalogue_model::SearchResult out;
  out.hits.reserve(reply.hits.size());
  for (auto& h : reply.hits) out.hits.push_back(hit_from_modrinth(std::move(h), query.project_type));
  // The count the server reports for the whole search, not the number of hits on this page.
  out.total = reply.total_hits;
  out.page = query.page;
  out.page_size = search_limit(query.page_size);
  return out;
}

}  // namespace qt::modrinth
