#pragma once
// Fabric and Quilt: no installer, the loader's metadata service hands out a
// ready launch profile for a pair of game and loader version. The profile is
// a version document that builds on the game version through `inheritsFrom`;
// stored in the version store it becomes one more installed version, whose
// libraries the installation pipeline fetches in its second pass.

#include <string>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::loaders {

// Fetches "{base}/versions/loader/{mc}/{loader}/profile/json" from the Quilt
// service (loader quilt) or the Fabric service (any other), each version one
// percent-encoded path segment, reporting "Loader-Profil wird geladen" 0/0
// first. Sets `inheritsFrom` to the game version when the profile names
// none, stores the profile under its id and returns that id.
//
// Failures, nothing written in any of them:
// - a status outside 200..299: Install "{Fabric|Quilt} {loader} für Minecraft
//   {mc} nicht gefunden (HTTP {status})." — but when the service does not
//   answer (no response, or a status from 500 to 599) and a profile stored
//   by an earlier installation exists under the id the service gives such a
//   pair ("fabric-loader-{loader}-{mc}", "quilt-loader-{loader}-{mc}"), that
//   profile is used as it stands, with a warning in the log;
// - no response and no stored profile: the HTTP client's error;
// - a body that is no version document: Http "error decoding response body: …";
// - an `id` or `inheritsFrom` that is no plain version id, or a version that
//   can't be one URL segment ("", ".", ".."): Install "Ungültige Versions-ID: {}".
core::Result<std::string> install_fabric_profile(state::AppState& state, const download::ProgressReporter& reporter,
                                                 state::Loader loader, const std::string& mc_version,
                                                 const std::string& loader_version);

}  // namespace qt::loaders
