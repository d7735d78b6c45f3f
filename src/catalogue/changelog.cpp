/*
 * Fetches the changelog text of one version. CurseForge has a separate endpoint for it, so that
 * path builds its own request, while the other platforms read it from the version record that
 * fetch_project_version returns.
 */
#include "catalogue/changelog.hpp"

#include <fmt/format.h>

#include "catalogue/versions.hpp"
#include "catalogue_model/model.hpp"
#include "curseforge/access.hpp"
#include "curseforge/records.hpp"

namespace qt::catalogue {

core::Result<std::string> decode_curseforge_data(const net::HttpClient& http, const net::Request& req, std::string_view label) {
  auto reply = TRY(catalogue_model::decode_platform_response<curseforge::Data<std::string>>(http, req, label));
  return std::move(reply.data);
}

core::Result<std::string> fetch_version_changelog(state::AppState& state, state::Platform platform,
                                                  std::string_view project_id, std::string_view version_id) {
  if (platform == state::Platform::CurseForge) {
    // Both ids are parsed before the request is built, so an id that does not parse ends the call
    // without any request.
    const uint64_t mod_id = TRY(curseforge::parse_curseforge_id(project_id));
    const uint64_t file_id = TRY(curseforge::parse_curseforge_id(version_id));
    auto req = TRY(curseforge::apply_curseforge_headers(
        state, net::Request::get(fmt::format("{}/mods/{}/files/{}/changelog", state.endpoints.curseforge, mod_id, file_id))));
    return decode_curseforge_data(*state.http, req, catalogue_model::label::kCurseForgeChangelog);
  }
  auto version = TRY(fetch_project_version(state, platform, project_id, version_id));
  // A version without a changelog gives an empty string, not an error.
  return std::move(version.changelog).value_or("");
}

}  // namespace qt::catalogue
