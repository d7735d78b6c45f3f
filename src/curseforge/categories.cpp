/*
 * Serves the categories of a content type's class from the cache, or fetches, filters and stores
 * them. The request is built without the key, which fetch_curseforge_categories() adds before
 * sending.
 */
#include "curseforge/categories.hpp"

#include "catalogue_model/cache.hpp"
#include "curseforge/access.hpp"
#include "curseforge/records.hpp"
#include "curseforge/search.hpp"
#include "state/app_state.hpp"

namespace qt::curseforge {

net::Request categories_request(std::string_view api_base, state::ContentType type) {
  return net::Request::get(std::string(api_base) + "/categories?" +
                           net::form_encode({{"gameId", "432"}, {"classId", std::to_string(class_id(type))}}));
}

core::Result<std::vector<CategoryTriple>> fetch_curseforge_categories(state::AppState& state, state::ContentType type) {
  const std::string key = "curseforge:categories:" + std::to_string(class_id(type));
  // The cache is asked before the key step, so a cached list is returned even when no API key is
  // configured.
  if (auto cached = catalogue_model::api_cache_get(state.api_cache, key)) return std::move(*cached);

  auto request = TRY(apply_curseforge_headers(state, categories_request(state.endpoints.curseforge, type)));
  auto reply =
      TRY(catalogue_model::decode_platform_response<Data<std::vector<CfCategory>>>(*state.http, request,
                                                                              catalogue_model::label::kCurseForgeCategories));
  std::vector<CategoryTriple> out;
  for (auto& c : reply.data)
    if (!c.is_class.value_or(false)) out.push_back({std::to_string(c.id), std::move(c.name), std::move(c.slug)});
  // Reached only after the reply was decoded, so a failed fetch never replaces a stored list; an
  // empty list is stored as well.
  catalogue_model::api_cache_put(state.api_cache, key, out);
  return out;
}

}  // namespace qt::curseforge
