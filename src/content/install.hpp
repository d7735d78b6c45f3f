#pragma once
// The one engine that puts a platform project into an instance or a folder:
// it resolves the version and the required dependencies (breadth first, on
// the request's platform), downloads the files, hands withheld CurseForge
// files to the blocked downloads and records a content row per file placed.
//
// Files are committed together: every download lands under a hidden name of
// its own in the target folder, and only when all of them arrived are they
// renamed into place; then the older files of the same projects are removed
// and the rows written. A failed download leaves no new file and no row
// behind, and never two versions of one project side by side; a rename that
// fails half way leaves the rows of the files already in place. File names
// beginning with "." (which the content list never shows) are refused.

#include <optional>
#include <string>
#include <string_view>

#include "content/install_request.hpp"
#include "core/error.hpp"
#include "runtime/app_handle.hpp"
#include "state/endpoints.hpp"

namespace qt::content {

// The progress stage of the file step.
inline constexpr std::string_view kContentDownloadStage = "Inhalte herunterladen";

// Installs the request's project with its required dependencies. With
// `check_busy` an instance that runs or is being installed is refused
// ("Die Instanz läuft gerade oder wird installiert."); the engine never marks
// an instance busy itself. Runs for the same project of the same instance go
// one after the other. Errors end the run; what is left out is named in the
// result's warnings.
core::Result<InstallResult> install_content(runtime::AppHandle& app, const InstallRequest& request, bool check_busy);

// The address a file is fetched from: https as given, plain http only under a
// loopback base of the endpoint table (else upgraded to https); any other
// scheme is refused (none).
std::optional<std::string> checked_file_url(const state::Endpoints& endpoints, std::string_view url);

}  // namespace qt::content
