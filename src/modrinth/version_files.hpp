#pragma once
// Modrinth's lookups by file hash: which version a file is, and the newest
// version of the project behind each file for a game version and loaders.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_model/versions_model.hpp"
#include "core/error.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::modrinth {

// SHA-1 text -> the version, mapped by version_from_modrinth_version. A hash
// the reply has no key for is simply absent.
using VersionsByHash = std::map<std::string, catalogue_model::ContentVersion>;

// POST {modrinth}/version_files {"algorithm":"sha1","hashes":[…]}
// ("Modrinth-Dateierkennung").
core::Result<VersionsByHash> fetch_modrinth_versions_by_hash(state::AppState& state, const std::vector<std::string>& hashes);

// POST {modrinth}/version_files/update {"algorithm":"sha1","game_versions":[…],
// "hashes":[…],"loaders":[…]}, an absent list leaving its key out
// ("Modrinth-Updateprüfung"). Keys go out in ascending byte order.
core::Result<VersionsByHash> fetch_modrinth_updates_by_hash(state::AppState& state, const std::vector<std::string>& hashes,
                                                            const std::optional<std::vector<std::string>>& loaders,
                                                            const std::optional<std::vector<std::string>>& game_versions);

}  // namespace qt::modrinth
