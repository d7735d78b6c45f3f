#pragma once
// A CurseForge file as a neutral version.

#include <string_view>

#include "catalogue_model/versions_model.hpp"
#include "curseforge/files.hpp"

namespace qt::catalogue {

// Loader names split out of gameVersions, SHA-1 from algo 1, release types
// 1/2/other as release/beta/alpha; without a download address the file points
// the user to "{page_url}/download/{id}". Cannot fail.
catalogue_model::ContentVersion version_from_curseforge_file(curseforge::File file, std::string_view page_url);

}  // namespace qt::catalogue
