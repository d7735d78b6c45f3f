/*
 * Gathers the details of one project from the platform asked for and brings them into one neutral
 * form. Modrinth is handed on whole, while CurseForge and Hangar need two replies each, the
 * project and its long text. The text is fetched on a second thread while the calling thread
 * fetches the project, and both are joined before a result is returned. A missing project fails
 * the call, a missing text only leaves the body empty. The two details_from functions then fill
 * the result without any request.
 */
#include "catalogue/project.hpp"

#include <cmath>
#include <future>
#include <limits>

#include "catalogue_model/model.hpp"
#include "core/utf8.hpp"
#include "curseforge/access.hpp"
#include "hangar/site.hpp"
#include "modrinth/project.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::catalogue {

uint64_t downloads_from_count(double count) {
  // Zero, negative and NaN counts all give 0, and a fraction is cut off by the cast: 12.9 gives
  // 12. Without these tests the cast would be undefined for values outside the range of uint64_t.
  if (std::isnan(count) || count <= 0) return 0;
  // 2^64 is exactly representable; every double below it fits after truncation.
  if (count >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(count);
}

catalogue_model::ProjectDetails details_from_curseforge_mod(curseforge::Mod mod, std::string body, state::ContentType project_type) {
  catalogue_model::ProjectDetails d;
  d.platform = state::Platform::CurseForge;
  // The page address is built from the whole record, so it must come before the moves below empty
  // its strings.
  d.url = curseforge::curseforge_page_url(mod);
  d.id = std::to_string(mod.id);
  d.slug = std::move(mod.slug);
  d.title = std::move(mod.name);
  d.description = std::move(mod.summary);
  d.body = std::move(body);
  d.body_format = catalogue_model::TextFormat::Html;
  // Only the first author is shown; front() on an empty list would be undefined, hence the test.
  d.author = mod.authors.empty() ? std::string() : std::move(mod.authors.front().name);
  if (mod.logo) d.icon_url = catalogue_model::web_link(std::move(mod.logo->thumbnail_url));
  d.downloads = downloads_from_count(mod.download_count);
  d.updated = std::move(mod.date_modified);
  for (auto& c : mod.categories) d.categories.push_back(std::move(c.name));
  // A screenshot whose address web_link does not accept is left out, title included, so each
  // gallery item has an address.
  for (auto& s : mod.screenshots)
    if (auto url = catalogue_model::web_link(std::move(s.url))) d.gallery.push_back({std::move(*url), std::move(s.title)});
  if (mod.links) {
    // The website address feeds only the page address above.
    const std::pair<const char*, std::optional<std::string>*> links[] = {
        {"Wiki", &mod.links->wiki_url}, {"Fehler melden", &mod.links->issues_url}, {"Quellcode", &mod.links->source_url}};
    // The table holds pointers, so each address is moved straight out of the record, and the links
    // keep this order whichever of them are absent.
    for (const auto& [name, address] : links)
      if (auto url = catalogue_model::web_link(std::move(*address))) d.links.push_back({name, std::move(*url)});
  }
  d.project_type = project_type;
  return d;
}

catalogue_model::ProjectDetails details_from_hangar_project(hangar::Project project, std::string body) {
  catalogue_model::ProjectDetails d;
  d.platform = state::Platform::Hangar;
  // Both addresses are read from the record before its slug, owner and other strings are moved
  // away.
  d.url = hangar::project_page_url(project);
  d.icon_url = hangar::project_icon_url(project);
  // The slug serves as id and as slug, so it is copied here and moved on the next line.
  d.id = project.namespace_.slug;
  d.slug = std::move(project.namespace_.slug);
  d.title = std::move(project.name);
  d.description = std::move(project.description);
  d.body = std::move(body);
  d.body_format = catalogue_model::TextFormat::Markdown;
  d.author = std::move(project.namespace_.owner);
  d.downloads = project.stats.downloads;
  d.updated = std::move(project.last_updated);
  d.categories.push_back(hangar::hangar_category_label(project.category));
  d.project_type = state::ContentType::Plugin;
  return d;
}

namespace {

core::Result<catalogue_model::ProjectDetails> curseforge_details(state::AppState& state, std::string_view id_text,
                                                state::ContentType project_type) {
  // A bad id or a failure to add the headers returns before the thread starts, so no request is
  // sent in either case.
  auto id = curseforge::parse_curseforge_id(id_text);
  if (!id) return core::fail(std::move(id).error());
  auto description_req = curseforge::apply_curseforge_headers(
      state, net::Request::get(state.endpoints.curseforge + "/mods/" + std::to_string(*id) + "/description"));
  if (!description_req) return core::fail(std::move(description_req).error());

  // The request moves into the task, which then owns it; the HTTP client is only referenced and
  // must live until get() below has returned.
  auto description = std::async(std::launch::async, [&http = *state.http, req = std::move(*description_req)] {
    return catalogue_model::decode_platform_response<curseforge::Data<std::string>>(http, req, catalogue_model::label::kCurseForgeDescription);
  });
  auto mod = curseforge::fetch_curseforge_mod(state, *id);
  // Waits for the text even if the project failed, so the task has ended before any return.
  auto body = description.get();
  if (!mod) return core::fail(std::move(mod).error());
  return details_from_curseforge_mod(std::move(*mod), body ? std::move(body->data) : std::string(), project_type);
}

// The main page of a Hangar project: its text for a 2xx reply (invalid UTF-8
// replaced), empty for any other status or a failed request.
std::string hangar_main_page(const net::HttpClient& http, const std::string& url) {
  // The label names nothing the user sees: every failure is dropped.
  auto body = catalogue_model::fetch_platform_body(http, net::Request::get(url), "Hangar-Hauptseite");
  return body ? core::utf8::lossy(*body) : std::string();
}

core::Result<catalogue_model::ProjectDetails> hangar_details(state::AppState& state, std::string_view slug) {
  // The slug is made fit for one path segment first, so it cannot change the shape of the address;
  // when that is impossible, the answer is the same 404 error as for an unknown project, without a
  // request.
  auto segment = net::url_path_segment(slug);
  if (!segment) return core::fail(catalogue_model::platform_status_error(catalogue_model::label::kHangarProject, 404));  // no project has such a slug
  // The address is put together here and stored in the task, so the second thread does not read
  // the caller's slug or the local segment.
  auto page = std::async(std::launch::async, [&http = *state.http, url = state.endpoints.hangar + "/pages/main/" + *segment] {
    return hangar_main_page(http, url);
  });
  auto project = hangar::fetch_hangar_project(state, slug);
  auto body = page.get();
  if (!project) return core::fail(std::move(project).error());
  return details_from_hangar_project(std::move(*project), std::move(body));
}

}  // namespace

core::Result<catalogue_model::ProjectDetails> fetch_project_details(state::AppState& state, state::Platform platform, std::string_view id,
                                                   state::ContentType project_type) {
  switch (platform) {
    case state::Platform::Modrinth:
      return modrinth::fetch_modrinth_project_details(state, id, project_type);
    case state::Platform::CurseForge:
      return curseforge_details(state, id, project_type);
    case state::Platform::Hangar:
      // The project type passed in is not used for Hangar, whose details are always of type
      // Plugin.
      return hangar_details(state, id);
  }
  return core::fail(catalogue_model::platform_status_error(catalogue_model::label::kModrinthProject, 404));  // not reached: every platform has its case
}

}  // namespace qt::catalogue
