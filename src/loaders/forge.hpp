#pragma once
// Forge and NeoForge: the installer jar each project publishes in its Maven
// repository holds an install profile, the loader's version document, some
// of the loader's own libraries (below "maven/") and the data of the
// processors that produce the patched game files. install_forge fetches the
// installer once into the installer cache, makes every library the profile
// and the document name present in the library store (from the installer
// when it carries it, else downloaded), runs the processors, stores the
// version document and returns its id. Old installers (a profile with
// "versionInfo") go to install_forge_legacy.
//
// Installer cache: cache/installers/<"forge" or "neoforge">/<file name> in
// the data folder, one file per repository and loader version, never
// removed; the processors' work folders lie beside the installers.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::loaders {

struct ForgeInstaller {
  std::string url;             // where the repository publishes it
  std::filesystem::path path;  // its place in the installer cache
};

// Where the installer of a loader version is published and cached:
//   forge:    {forgeMaven}/net/minecraftforge/forge/{v}/forge-{v}-installer.jar
//   neoforge: {neoforgeMaven}/net/neoforged/{a}/{v}/{a}-{v}-installer.jar, the
//             artifact {a} "forge" for Minecraft 1.20.1 exactly, else "neoforge".
// The version goes into the URL percent-encoded and into the file name as it
// is. A loader version that is no plain version id fails with Install
// "Ungültige Versions-ID: {}".
core::Result<ForgeInstaller> forge_installer(const std::filesystem::path& data_dir, const state::Endpoints& endpoints,
                                             state::Loader loader, const std::string& mc_version,
                                             const std::string& loader_version);

// Installs a Forge or NeoForge version over the installed game version and
// returns its version id. `java` runs the processors. One installation of a
// loader version at a time: a second one waits for the first.
//
// The installer is fetched only when the cache has no file for it, checked
// against the digest the repository publishes beside it ("<url>.sha1", else
// "<url>.sha256"; none when neither exists). A cached installer that cannot
// be read as an archive is removed and fetched anew, once. Progress:
// "Installer wird geladen" 0/0, "Loader-Bibliotheken werden geladen" 0/0,
// then the "Loader-Bibliotheken" pass and the processors'.
//
// Failures: the installer's download or the digest's request (Download, Http,
// Io); the archive (Io, Zip); Install "Installer enthält kein
// install_profile.json."; a profile that is no JSON (Json); Install "{entry}
// fehlt im Installer." for the version document; a document or library list
// that can't be read (Json); Install "Ungültige Versions-ID: {}" for an `id`
// or `inheritsFrom` that is no plain version id; Install "Ungültiger
// Bibliothekspfad: {}" for a library whose place lies behind a link; the
// first failed library download; the processors' failure; storing the
// document. The document is stored only when everything else succeeded.
core::Result<std::string> install_forge(state::AppState& state, const download::ProgressReporter& reporter,
                                        state::Loader loader, const std::string& mc_version,
                                        const std::string& loader_version, const std::filesystem::path& java);

}  // namespace qt::loaders
