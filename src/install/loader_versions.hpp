#pragma once
// Which versions of a mod loader exist for one game version, live from the
// loader's own service on every call (nothing is cached). Fabric and Quilt
// list them per game version; Forge and NeoForge publish every build in one
// maven-metadata.xml, cut down here to the builds of the game version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::install {

struct LoaderVersion {
  std::string id;
  bool stable = false;

  core::json::ordered serialize() const;
  bool operator==(const LoaderVersion&) const = default;
};

// Vanilla: empty, without a request. Failures are Http.
core::Result<std::vector<LoaderVersion>> loader_versions(state::AppState& state, state::Loader loader, std::string_view mc_version);

// {base}/versions/loader/{mc} of the Fabric or Quilt metadata service, in
// the service's order; 400 and 404 give an empty list. The game version is
// one percent-encoded path segment; "", "." and ".." are refused with
// "Ungültige Versions-ID: {mc}" before any request.
core::Result<std::vector<LoaderVersion>> fabric_loader_versions(const net::HttpClient& http, const state::Endpoints& endpoints,
                                                                state::Loader loader, std::string_view mc_version);
// The Forge or NeoForge builds of the game version, newest (last in the
// file) first.
core::Result<std::vector<LoaderVersion>> forge_loader_versions(const net::HttpClient& http, const state::Endpoints& endpoints,
                                                               state::Loader loader, std::string_view mc_version);

// Every <version> of a maven-metadata.xml text, in file order, trimmed.
std::vector<std::string> maven_metadata_versions(std::string_view xml);
// "1.21.1" -> "21.1.", "1.21" -> "21.0.", "26.1" -> "26.1.".
std::string neoforge_version_prefix(std::string_view mc_version);

}  // namespace qt::install
