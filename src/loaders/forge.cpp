/*
 * Installs Forge or NeoForge from the installer archive the project publishes. `forge_installer`
 * derives the URL and cache path, and `install_forge` holds a lock on that path while it fetches
 * the archive, if needed, and reads its install profile. A profile with an embedded "versionInfo"
 * goes to the legacy installer. Otherwise libraries are unpacked from the archive or downloaded,
 * then the processors run, and the version document is stored last. An error in any of these steps
 * ends the installation with that error.
 */
#include "loaders/forge.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/strings.hpp"
#include "download/download.hpp"
#include "download/keyed_lock.hpp"
#include "loaders/checks.hpp"
#include "loaders/forge_legacy.hpp"
#include "loaders/processors.hpp"
#include "meta/maven.hpp"
#include "meta/version.hpp"
#include "net/http.hpp"

namespace qt::loaders {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "quarrytide_lib::loaders::forge";
// A digest file holds a digest and perhaps a file name; more is no digest file.
constexpr size_t kMaxDigestReply = 4096;

// Installations of one loader version, keyed by the installer's cache path.
download::KeyedLocks& installer_locks() {
  // One table for the whole process, created on first use, so that separate calls meet at the same
  // lock.
  static download::KeyedLocks locks;
  return locks;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The digest the repository publishes at `url`: its first `digits` hex
// digits; none when the repository has no such file (404).
core::Result<std::optional<std::string>> published_digest(const net::HttpClient& http, const std::string& url, size_t digits) {
  // Stays 0 until a status line arrives, which later separates a request without an answer from
  // one that broke off after it.
  long status = 0;
  bool too_long = false;
  std::string body;
  auto resp = http.stream(
      net::Request::get(url),
      [&](long s) {
        status = s;
        return s >= 200 && s <= 299;
      },
      [&](std::string_view chunk) {
        // The limit is tested before appending, so `body` never grows beyond it however much the
        // server sends.
        if (body.size() + chunk.size() > kMaxDigestReply) {
          too_long = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  // Only a failure without any status ends here. Rejecting the status in the callback may itself
  // make the stream fail, and a 404 must still reach the test below.
  if (!resp && status == 0) return core::fail(std::move(resp).error());
  if (resp) status = resp->status;
  if (status == 404) return std::nullopt;
  if (status < 200 || status > 299) return core::fail(core::AppError::download(fmt::format("{} (HTTP {})", url, status)));
  auto unreadable = [&] { return core::fail(core::AppError::download(fmt::format("{}: keine gültige Prüfsumme", url))); };
  // Tested before the stream's own error, because stopping an overlong reply can show up as such
  // an error and would hide the real reason.
  if (too_long) return unreadable();
  if (!resp) return core::fail(std::move(resp).error());
  // A body of nothing but white space gives `npos`, which is capped to the body's size; the digest
  // is then empty and refused for its length.
  const size_t start = std::min(body.find_first_not_of(" \t\r\n"), body.size());
  std::string_view digest = std::string_view(body).substr(start, digits);
  // Catches a longer digest being cut to fit: with 40 digits wanted, a 64-digit reply has a hex
  // digit at position 40 and is refused. A space and a file name after the digest are accepted.
  const bool followed_by_hex = body.size() > start + digits && is_hex(body[start + digits]);
  if (digest.size() != digits || followed_by_hex || !std::all_of(digest.begin(), digest.end(), is_hex)) return unreadable();
  return core::strings::ascii_lower(digest);
}

// Downloads the installer, checked against the digest published beside it.
core::Status fetch_installer(const net::HttpClient& http, const ForgeInstaller& installer) {
  download::DownloadJob job{installer.url, installer.path, std::nullopt, std::nullopt, std::nullopt};
  job.sha1 = TRY(published_digest(http, installer.url + ".sha1", 40));
  // SHA-256 is asked for only when the repository answers 404 for SHA-1. Any other failure of
  // either request returns before the installer itself is requested.
  if (!job.sha1) job.sha256 = TRY(published_digest(http, installer.url + ".sha256", 64));
  return download::download_file(http, job);
}

// The installer's install_profile.json. A cached installer is used as it is;
// one that cannot be read as an archive is fetched anew, once.
core::Result<std::string> read_install_profile(const net::HttpClient& http, const ForgeInstaller& installer) {
  constexpr std::string_view kEntry = "install_profile.json";
  const bool cached = core::files::entry_exists(installer.path);
  if (!cached) TRY(fetch_installer(http, installer));
  auto text = core::read_zip_entry_string(installer.path, kEntry);
  // Only an archive that was in the cache beforehand is replaced; one fetched in this call would
  // just fail again. A readable archive without the entry is no error here, so it is not fetched
  // anew and ends in the message below.
  if (!text && cached && (text.error().kind() == core::ErrorKind::Zip || text.error().kind() == core::ErrorKind::Io)) {
    core::log::warn(kLog, "Installer {} ist beschädigt ({}); er wird neu geladen.", installer.path.string(), text.error().display());
    std::error_code ec;
    fs::remove(installer.path, ec);
    TRY(fetch_installer(http, installer));
    text = core::read_zip_entry_string(installer.path, kEntry);
  }
  if (!text) return core::fail(std::move(text).error());
  if (!*text) return core::fail(core::AppError::install("Installer enthält kein install_profile.json."));
  return std::move(**text);
}

// The archive entry of the version document: the profile's `json` without its leading "/".
std::string version_entry(const nlohmann::json& profile) {
  std::string entry = "/version.json";
  if (profile.is_object())
    if (auto it = profile.find("json"); it != profile.end() && it->is_string()) entry = it->get<std::string>();
  // "/version.json" becomes "version.json", as archive entries have no leading slash. A value of
  // slashes only becomes empty instead of making `substr` throw on `npos`.
  return entry.substr(std::min(entry.find_first_not_of('/'), entry.size()));
}

// Puts every library in place that the installer carries and lists the
// downloads of the others. A library already present (any entry at its
// place) is left alone; one whose name gives no place inside the store is
// skipped; one whose artifact has an empty URL gets no download. Downloads
// into the same file are listed once (the first).
core::Result<std::vector<download::DownloadJob>> place_libraries(const state::AppState& state, const fs::path& installer,
                                                                 const std::vector<meta::Library>& libraries) {
  const auto root = meta::libraries_dir(state.data_dir);
  std::vector<download::DownloadJob> jobs;
  std::unordered_set<std::string> targets;
  for (const auto& lib : libraries) {
    const meta::Artifact* artifact = lib.downloads && lib.downloads->artifact ? &*lib.downloads->artifact : nullptr;
    std::string relative;
    // The artifact's own path wins over the one derived from the Maven name, which serves
    // libraries without that detail.
    if (artifact && artifact->path) {
      relative = *artifact->path;
    } else if (auto rel = meta::maven_path(lib.name)) {
      relative = rel->generic_string();
    } else {
      continue;
    }
    auto target = meta::library_file_under(root, relative);
    if (!target) continue;
    // This has to precede the existence test and the extraction, since the extraction writes to
    // the target. Unlike an unusable name, a link fails the whole installation.
    TRY(refuse_links(root, *target));
    if (core::files::entry_exists(*target)) continue;
    if (TRY(core::extract_zip_entry_to_file(installer, "maven/" + relative, *target))) continue;

    download::DownloadJob job{{}, *target, std::nullopt, std::nullopt, std::nullopt};
    if (artifact) {
      if (artifact->url.empty()) continue;
      job.url = artifact->url;
      job.sha1 = artifact->sha1;
      job.size = artifact->size;
    } else {
      // Without an artifact the address is built from the library's own repository, or the Mojang
      // one if it names none. Such a job has no digest or size.
      job.url = meta::join_library_url(lib.url ? *lib.url : state.endpoints.mojang_libraries, std::string_view(relative));
    }
    // The target is claimed only once a download is certain. A library skipped above for its empty
    // URL therefore does not block a later one that names the same file with a URL.
    if (!targets.insert(target->native()).second) continue;
    job.url = state.endpoints.upgrade_insecure(std::move(job.url));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace

core::Result<ForgeInstaller> forge_installer(const fs::path& data_dir, const state::Endpoints& endpoints, state::Loader loader,
                                             const std::string& mc_version, const std::string& loader_version) {
  // The version goes into the cache file's name unencoded, so it must be a plain id before any
  // path is built. The URL uses the encoded form.
  if (!meta::is_plain_version_id(loader_version)) return core::fail(meta::invalid_version_id(loader_version));
  const std::string v = net::url_encode(loader_version);
  ForgeInstaller out;
  std::string file_name;
  if (loader == state::Loader::NeoForge) {
    // For game version 1.20.1 NeoForge publishes under the artifact name "forge". The separate
    // "neoforge" cache folder keeps those files apart from Forge installers of the same name.
    const std::string_view artifact = mc_version == "1.20.1" ? "forge" : "neoforge";
    out.url = fmt::format("{}/net/neoforged/{}/{}/{}-{}-installer.jar", endpoints.neoforge_maven, artifact, v, artifact, v);
    file_name = fmt::format("{}-{}-installer.jar", artifact, loader_version);
    out.path = data_dir / "cache" / "installers" / "neoforge" / file_name;
  } else {
    out.url = fmt::format("{}/net/minecraftforge/forge/{}/forge-{}-installer.jar", endpoints.forge_maven, v, v);
    file_name = fmt::format("forge-{}-installer.jar", loader_version);
    out.path = data_dir / "cache" / "installers" / "forge" / file_name;
  }
  return out;
}

core::Result<std::string> install_forge(state::AppState& state, const download::ProgressReporter& reporter, state::Loader loader,
                                        const std::string& mc_version, const std::string& loader_version, const fs::path& java) {
  const auto installer = TRY(forge_installer(state.data_dir, state.endpoints, loader, mc_version, loader_version));
  // Held until this function returns, the legacy path included. A second installation of the same
  // loader version waits and then finds the installer in the cache, instead of both writing the
  // same file.
  auto guard = installer_locks().lock(installer.path.lexically_normal().string());

  download::emit_install_progress(reporter, "Installer wird geladen", 0, 0);
  const std::string profile_text = TRY(read_install_profile(*state.http, installer));
  const nlohmann::json profile = TRY(core::json::parse_value(profile_text));
  // In this older layout the version document sits inside the profile itself, so none of the steps
  // below apply.
  if (profile.is_object() && profile.contains("versionInfo"))
    return install_forge_legacy(state.data_dir, state.endpoints, installer.path, profile, profile["versionInfo"], mc_version);

  const std::string entry = version_entry(profile);
  auto text = TRY(core::read_zip_entry_string(installer.path, entry));
  if (!text) return core::fail(core::AppError::install(fmt::format("{} fehlt im Installer.", entry)));
  auto parsed = meta::VersionJson::deserialize_str(*text);
  if (!parsed) return core::fail(core::json::to_app_error(parsed.error()));
  meta::VersionJson version = std::move(*parsed);
  TRY(check_version_ids(version));
  if (!version.inheritsFrom) version.inheritsFrom = mc_version;

  // Works on a copy: the libraries the profile adds are put in place for the installation but do
  // not enter the stored version document. The version's own come first, so they win when both
  // name the same file.
  std::vector<meta::Library> libraries = version.libraries;
  if (profile.is_object() && profile.contains("libraries")) {
    auto extra = meta::Library::deserialize_vec_value(profile["libraries"]);
    if (!extra) return core::fail(core::json::to_app_error(extra.error()));
    libraries.insert(libraries.end(), std::make_move_iterator(extra->begin()), std::make_move_iterator(extra->end()));
  }
  auto jobs = TRY(place_libraries(state, installer.path, libraries));
  download::emit_install_progress(reporter, "Loader-Bibliotheken werden geladen", 0, 0);
  TRY(download::download_all(*state.http, reporter, "Loader-Bibliotheken", std::move(jobs)));

  // The processors start only after every listed library download has succeeded.
  TRY(run_forge_processors(state, reporter, profile, installer.path, mc_version, java));
  // Written last, so a failed download or processor leaves no new version document pointing at an
  // incomplete installation.
  TRY(meta::write_version_json(state.data_dir, version));
  return std::move(version.id);
}

}  // namespace qt::loaders
