#pragma once
// The changelog of one version: CurseForge serves it by a request of its own
// (HTML); Modrinth and Hangar carry it in the version record (Markdown).

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::catalogue {

// Sends a prepared CurseForge request (key header already added) through the
// reply check with `label` and returns the text of the reply {"data": "..."}
// exactly as sent (escapes resolved, nothing trimmed). A `data` that is no
// text, missing or given twice makes the reply unreadable.
core::Result<std::string> decode_curseforge_data(const net::HttpClient& http, const net::Request& req, std::string_view label);

// The changelog text of a version, "" when it has none:
// - CurseForge: GET {curseforge}/mods/{projectId}/files/{versionId}/changelog,
//   both ids as decimal numbers (the project id checked first), one request;
// - Modrinth and Hangar: the changelog of fetch_project_version.
core::Result<std::string> fetch_version_changelog(state::AppState& state, state::Platform platform,
                                                  std::string_view project_id, std::string_view version_id);

}  // namespace qt::catalogue
