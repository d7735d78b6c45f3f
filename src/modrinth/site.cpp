/*
 * Derives Modrinth request addresses from the configured API base.
 */
#include "modrinth/site.hpp"

#include "net/http.hpp"
#include "state/endpoints.hpp"

namespace qt::modrinth {

std::string api_v3_base(const state::Endpoints& endpoints) {
  std::string_view base = endpoints.modrinth;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Trailing slashes are already gone, so a base ending in "/v2/" also becomes "/v3" and not
  // "/v2/v3".
  if (base.ends_with("/v2")) base.remove_suffix(3);
  return std::string(base) + "/v3";
}

std::optional<std::string> project_url(const state::Endpoints& endpoints, std::string_view id) {
  auto segment = net::url_path_segment(id);
  if (!segment) return std::nullopt;
  return endpoints.modrinth + "/project/" + *segment;
}

}  // namespace qt::modrinth
