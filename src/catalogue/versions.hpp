#pragma once
// The versions of one project that fit an instance, and one version by its
// id, from Modrinth, CurseForge or Hangar as neutral version records.
//
// Ids from the page reach a request only as one path segment: Modrinth and
// Hangar ids percent-encoded (an id of "", "." or ".." is answered as not
// found without a request), CurseForge ids as plain decimal numbers
// ("Ungültige CurseForge-ID: {}" for anything else, nothing sent).
//
// Nothing is cached here; only the CurseForge mod summary comes from the
// platform-data cache (fetch_curseforge_mod_info).

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue_model/versions_model.hpp"
#include "core/error.hpp"
#include "curseforge/files.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::catalogue {

// CurseForge file lists and Hangar version lists are read page by page until
// the filters keep at least one version, the platform has no more, or this
// many pages were read (500 CurseForge files, 250 Hangar versions).
inline constexpr uint64_t kCurseForgeFilesPageSize = 50;
inline constexpr uint64_t kHangarVersionsPageSize = 25;
inline constexpr uint64_t kMaxVersionPages = 10;

// The versions of a project that fit the filter:
// - Modrinth: GET {modrinth}/project/{id}/version with `loaders` (by project
//   type) and `game_versions` as JSON arrays; the reply's order is kept.
// - CurseForge: the mod summary first (for the page address of files without
//   a download address), then GET {curseforge}/mods/{id}/files with
//   pageSize, index, gameVersion and modLoaderType (only when one loader is
//   accepted); versions whose loader tags miss every accepted loader are
//   dropped; newest first by the raw date text (stable).
// - Hangar: GET {hangar}/projects/{slug}/versions with limit and offset;
//   with a game version only the versions listing it exactly; reply order.
// A game version that is present but empty counts as none.
core::Result<std::vector<catalogue_model::ContentVersion>> list_project_versions(state::AppState& state, state::Platform platform,
                                                                std::string_view id, state::ContentType project_type,
                                                                const catalogue_model::VersionFilter& filter);

// Sends a prepared CurseForge request (key header already added) through the
// reply check with `label` and reads the reply {"data": [file, ...]}; the
// files in reply order.
core::Result<std::vector<curseforge::File>> send_curseforge_files_request(const net::HttpClient& http,
                                                                        const net::Request& req, std::string_view label);

// One version of a project:
// - Modrinth: GET {modrinth}/version/{versionId}; the project id is not used.
// - CurseForge: the mod summary (cached), then GET
//   {curseforge}/mods/{projectId}/files/{versionId}, ids as decimal numbers;
//   the project id is checked first.
// - Hangar: GET {hangar}/projects/{slug}/versions/{name}; the slug as passed
//   becomes the version's projectId.
core::Result<catalogue_model::ContentVersion> fetch_project_version(state::AppState& state, state::Platform platform,
                                                   std::string_view project_id, std::string_view version_id);

}  // namespace qt::catalogue
