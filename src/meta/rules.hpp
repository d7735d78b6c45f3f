#pragma once
// Which rule lists allow their entry on this platform, and which files a
// version's library list stands for.
//
// resolve_libraries() is what the installation and the launch call:
//   auto version = TRY(meta::resolve_version_chain(state.data_dir, id));
//   auto files = meta::resolve_libraries(state.data_dir, version.libraries,
//                                        /*custom_resolution=*/true, state.endpoints);
//   for (const auto& f : files) {
//     if (f.url) ...download f.url to f.path, checking f.sha1 / f.size when present;
//     if (f.is_natives) ...unpack f.path into natives_dir(...);
//     if (f.on_classpath) ...put f.path on the class path;
//   }
// The list follows the library order, each library's natives jar before its
// main jar. Every `path` lies inside meta/libraries of the data folder, and no
// two entries share a `path`.
//
// The one launcher feature the rules know is "has_custom_resolution": the
// download of a version's files passes true, the natives extraction false,
// the launch whether the instance has its own window size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meta/library.hpp"
#include "platform/host.hpp"
#include "state/endpoints.hpp"

namespace qt::meta {

// One file a version needs.
struct ResolvedLibrary {
  std::filesystem::path path;      // absolute, inside <data>/meta/libraries
  std::optional<std::string> url;  // none: the document names the file but gives no URL (skip when downloading)
  std::optional<std::string> sha1; // hexadecimal, as the document writes it
  std::optional<uint64_t> size;    // bytes
  bool on_classpath = false;       // goes on the game's class path
  bool is_natives = false;         // a jar of native libraries, unpacked before the game starts

  bool operator==(const ResolvedLibrary&) const = default;
};

// An absent or empty list allows. Otherwise the last rule that applies on
// `host` decides (allow or disallow); none applying disallows. A rule applies
// when its os name/arch are absent or equal the host's, and each feature is
// false, except "has_custom_resolution", which must equal custom_resolution.
bool rules_allow(const std::optional<std::vector<Rule>>& rules, bool custom_resolution,
                 const platform::HostPlatform& host = platform::host());

// A repository URL of old Forge documents moved from the Maven folder of
// Forge's retired file server ("http://" and "https://" with the host of
// `endpoints.forge_files`, followed by "/maven") to `endpoints.forge_maven`;
// every occurrence is replaced, the plain one first. Other URLs are unchanged.
std::string move_retired_forge_url(std::string url, const state::Endpoints& endpoints);

// The files of a library list (normally a merged chain, child first): rules
// applied, later libraries of an already seen group:artifact[:classifier]
// dropped (libraries with a natives map take no part in that), the host's
// natives jar picked, and each file's place, URL, SHA-1 and size computed.
// Libraries without a download entry use `endpoints.mojang_libraries`, or
// their own `url`; old Forge file-server bases are moved to
// `endpoints.forge_maven` (move_retired_forge_url). Every URL is given as it
// is fetched (Endpoints::upgrade_insecure). Names that give no path are left out with the
// warning "Ungültiger Bibliotheksname: {}"; paths that would leave the
// library store are left out likewise. Never fails.
std::vector<ResolvedLibrary> resolve_libraries(const std::filesystem::path& data_dir, const std::vector<Library>& libraries,
                                               bool custom_resolution, const state::Endpoints& endpoints,
                                               const platform::HostPlatform& host = platform::host());

}  // namespace qt::meta
