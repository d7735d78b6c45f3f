/*
 * Fetches a Modrinth project and turns it into the catalogue's platform-neutral details.
 * fetch_modrinth_project_details() loads the project first, then looks for an author among its
 * members and, if none is found, in its organization. details_from_project() does the conversion
 * without any request. Requests run one after another, and only a failure of the first one reaches
 * the caller.
 */
#include "modrinth/project.hpp"

#include <algorithm>

#include "catalogue_model/model.hpp"
#include "core/strings.hpp"
#include "modrinth/site.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::modrinth {

namespace json = core::json;

const json::Record<Gallery>& Gallery::json_record() {
  static const json::Record<Gallery> r{"Gallery",
                                       {json::required("url", &Gallery::url), json::optional("title", &Gallery::title),
                                        json::optional("ordering", &Gallery::ordering)}};
  return r;
}

const json::Record<Project>& Project::json_record() {
  // A document without id, slug or title is refused; the other members may be missing.
  static const json::Record<Project> r{
      "Project",
      {json::required("id", &Project::id), json::required("slug", &Project::slug), json::required("title", &Project::title),
       json::optional("description", &Project::description), json::optional("body", &Project::body),
       json::optional("downloads", &Project::downloads), json::optional("categories", &Project::categories),
       json::optional("source_url", &Project::source_url), json::optional("issues_url", &Project::issues_url),
       json::optional("wiki_url", &Project::wiki_url), json::optional("discord_url", &Project::discord_url),
       json::optional("updated", &Project::updated), json::optional("gallery", &Project::gallery),
       json::optional("organization", &Project::organization), json::optional("icon_url", &Project::icon_url)}};
  return r;
}

const json::Record<MemberUser>& MemberUser::json_record() {
  static const json::Record<MemberUser> r{"MemberUser", {json::required("username", &MemberUser::username)}};
  return r;
}

const json::Record<Member>& Member::json_record() {
  static const json::Record<Member> r{"Member", {json::required("role", &Member::role), json::required("user", &Member::user)}};
  return r;
}

const json::Record<Organization>& Organization::json_record() {
  static const json::Record<Organization> r{"Organization", {json::required("name", &Organization::name)}};
  return r;
}

std::optional<std::string> author_from_members(const std::vector<Member>& members) {
  if (members.empty()) return std::nullopt;
  // The first owner wins, whatever the ASCII case of the role: with roles "Developer" and "OWNER"
  // the second member is named. Without an owner the first member stands in, which needs the check
  // for an empty list above.
  for (const auto& m : members)
    if (core::strings::ascii_iequal(m.role, "owner")) return m.user.username;
  return members.front().user.username;
}

catalogue_model::ProjectDetails details_from_project(Project project, std::string author,
                                               state::ContentType project_type) {
  // Stable, so pictures with equal `ordering` keep the document's order: 2, 0, 0 becomes second,
  // third, first.
  std::stable_sort(project.gallery.begin(), project.gallery.end(),
                   [](const Gallery& a, const Gallery& b) { return a.ordering < b.ordering; });

  catalogue_model::ProjectDetails d;
  d.platform = state::Platform::Modrinth;
  // The address needs the slug, so it is built before the slug is moved out below. Its type
  // segment comes from the caller, not from the project.
  d.url = std::string(kWebsiteBase) + "/" + std::string(state::name_of(project_type)) + "/" + project.slug;
  d.id = std::move(project.id);
  d.slug = std::move(project.slug);
  d.title = std::move(project.title);
  d.description = std::move(project.description);
  d.body = std::move(project.body);
  d.body_format = catalogue_model::TextFormat::Markdown;
  d.author = std::move(author);
  d.icon_url = catalogue_model::web_link(std::move(project.icon_url));
  d.downloads = project.downloads;
  d.updated = std::move(project.updated);
  d.categories = std::move(project.categories);
  // A picture whose address web_link() does not accept is dropped together with its title.
  for (auto& g : project.gallery)
    if (auto url = catalogue_model::web_link(std::move(g.url))) d.gallery.push_back({std::move(*url), std::move(g.title)});
  // The order of this table is the order of the links in the result. The pointers refer to the
  // local `project`, whose addresses are moved out in the loop.
  const std::pair<const char*, std::optional<std::string>*> links[] = {{"Quellcode", &project.source_url},
                                                                       {"Fehler melden", &project.issues_url},
                                                                       {"Wiki", &project.wiki_url},
                                                                       {"Discord", &project.discord_url}};
  for (const auto& [name, address] : links)
    if (auto url = catalogue_model::web_link(std::move(*address))) d.links.push_back({name, std::move(*url)});
  d.project_type = project_type;
  return d;
}

core::Result<Project> fetch_modrinth_project(state::AppState& state, std::string_view id) {
  constexpr std::string_view label = catalogue_model::label::kModrinthProject;
  auto url = project_url(state.endpoints, id);
  // An id that cannot form a URL gives the same error as an unknown project, without a request
  // being sent.
  if (!url) return core::fail(catalogue_model::platform_status_error(label, 404));  // no project has such an id
  return catalogue_model::decode_platform_response<Project>(*state.http, net::Request::get(std::move(*url)), label);
}

core::Result<catalogue_model::ProjectDetails> fetch_modrinth_project_details(state::AppState& state, std::string_view id,
                                                                       state::ContentType project_type) {
  auto project = fetch_modrinth_project(state, id);
  if (!project) return core::fail(std::move(project).error());

  // The members and the organization only name the author: their failures
  // count as "nobody named".
  std::optional<std::string> author;
  // Uses the id from the received document rather than the argument, which may be a slug.
  if (auto url = project_url(state.endpoints, project->id)) {
    auto members = catalogue_model::decode_platform_response<std::vector<Member>>(*state.http, net::Request::get(*url + "/members"),
                                                                            catalogue_model::label::kModrinthTeam);
    if (members) author = author_from_members(*members);
  }
  // The organization is asked only when no member gave a name, be it through a failed request or
  // an empty list. If this fails too, the author stays unset.
  if (!author && project->organization) {
    if (auto org_id = net::url_path_segment(*project->organization)) {
      auto url = api_v3_base(state.endpoints) + "/organization/" + *org_id;
      auto org = catalogue_model::decode_platform_response<Organization>(*state.http, net::Request::get(std::move(url)),
                                                                   catalogue_model::label::kModrinthOrganization);
      if (org) author = std::move(org->name);
    }
  }
  // `project` is moved only here, after its id and organization have been read. A missing author
  // becomes an empty string, not an error.
  return details_from_project(std::move(*project), author.value_or(""), project_type);
}

}  // namespace qt::modrinth
