/*
 * Fetches projects and reduces each to a title, an icon and a page link, either for a whole list
 * of ids or for one. Both lookups decode the reply into their own record and hand its parts to
 * ref_from_reply, so links and icons come out alike whichever way a project was asked for. No
 * state is kept between calls, and a failed request comes back as the error of the whole call.
 */
#include "modrinth/refs.hpp"

#include <algorithm>

#include "catalogue_model/model.hpp"
#include "modrinth/site.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::modrinth {

namespace json = core::json;

const json::Record<Meta>& Meta::json_record() {
  static const json::Record<Meta> r{"Meta",
                                    {json::required("id", &Meta::id), json::required("slug", &Meta::slug),
                                     json::required("title", &Meta::title), json::optional("icon_url", &Meta::icon_url),
                                     json::required("project_type", &Meta::project_type)}};
  return r;
}

const json::Record<ProjectMeta>& ProjectMeta::json_record() {
  static const json::Record<ProjectMeta> r{
      "Meta",
      {json::required("slug", &ProjectMeta::slug), json::required("title", &ProjectMeta::title),
       json::optional("icon_url", &ProjectMeta::icon_url), json::required("project_type", &ProjectMeta::project_type)}};
  return r;
}

catalogue_model::ProjectRef ref_from_reply(std::string title, std::optional<std::string> icon_url, std::string_view project_type,
                                     std::string_view slug) {
  catalogue_model::ProjectRef ref;
  ref.title = std::move(title);
  ref.icon_url = catalogue_model::web_link(std::move(icon_url));
  // Project type "mod" and slug "sodium" give the website base followed by "/mod/sodium".
  ref.url = std::string(kWebsiteBase) + "/" + std::string(project_type) + "/" + std::string(slug);
  return ref;
}

core::Result<std::map<std::string, catalogue_model::ProjectRef>> fetch_modrinth_project_refs(state::AppState& state,
                                                                                       const std::vector<std::string>& ids) {
  constexpr size_t kChunk = 100;
  std::map<std::string, catalogue_model::ProjectRef> out;
  for (size_t start = 0; start < ids.size(); start += kChunk) {
    // The minimum keeps the last chunk inside the list: 250 ids go out as 0..99, 100..199 and
    // 200..249.
    const size_t end = std::min(ids.size(), start + kChunk);
    nlohmann::json chunk = nlohmann::json::array();
    for (size_t i = start; i < end; ++i) chunk.push_back(ids[i]);
    auto url = state.endpoints.modrinth + "/projects?" + net::form_encode({{"ids", json::dump(chunk)}});
    auto metas = catalogue_model::decode_platform_response<std::vector<Meta>>(*state.http, net::Request::get(std::move(url)),
                                                                        catalogue_model::label::kModrinthProjects);
    // Leaving here drops what earlier chunks put into `out`, so a caller never gets a partial map.
    if (!metas) return core::fail(std::move(metas).error());
    // The key is the id from the reply, not the text that was asked for, so callers have to look
    // up by that id.
    for (auto& m : *metas)
      out.insert_or_assign(m.id, ref_from_reply(std::move(m.title), std::move(m.icon_url), m.project_type, m.slug));
  }
  return out;
}

core::Result<catalogue_model::ProjectRef> fetch_modrinth_project_ref(state::AppState& state, std::string_view id) {
  constexpr std::string_view label = catalogue_model::label::kModrinthProject;
  auto url = project_url(state.endpoints, id);
  // Reported like a 404 reply, under the same label, without sending a request.
  if (!url) return core::fail(catalogue_model::platform_status_error(label, 404));  // no project has such an id
  auto meta = catalogue_model::decode_platform_response<ProjectMeta>(*state.http, net::Request::get(std::move(*url)), label);
  if (!meta) return core::fail(std::move(meta).error());
  return ref_from_reply(std::move(meta->title), std::move(meta->icon_url), meta->project_type, meta->slug);
}

}  // namespace qt::modrinth
