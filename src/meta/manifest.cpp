/*
 * Gets the list of game versions from the network, with a copy on disk as fallback, and narrows it
 * for display. fetch_version_manifest downloads and parses the text, stores it in the cache or
 * reads the cache instead, and passes either result through filter_manifest. versions_minecraft
 * then turns the remaining entries into summaries.
 */
#include "meta/manifest.hpp"

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::meta {

namespace {

constexpr std::string_view kLogTarget = "quarrytide_lib::meta::manifest";
// Appended to the base as it stands, so the base should not end in a slash.
constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";

// The network part: the body of a good answer, or the failure.
core::Result<std::string> download_manifest(const net::HttpClient& http, const std::string& url) {
  // A failed request leaves here as an error and a 400-599 status just below, so the caller
  // handles both through the same cache fallback.
  auto resp = TRY(http.send(net::Request::get(url)));
  if (resp.status >= 400 && resp.status <= 599)
    return core::fail(net::status_error(resp.status, url));
  return core::utf8::lossy(resp.body);
}

core::Result<VersionManifest> parse_manifest(std::string_view text) { return core::json::from_text<VersionManifest>(text); }

}  // namespace

const core::json::Record<ManifestVersion>& ManifestVersion::json_record() {
  static const core::json::Record<ManifestVersion> r{
      "ManifestVersion",
      {core::json::required("id", &ManifestVersion::id), core::json::required("type", &ManifestVersion::type),
       core::json::required("url", &ManifestVersion::url), core::json::required("sha1", &ManifestVersion::sha1),
       core::json::required("releaseTime", &ManifestVersion::releaseTime)}};
  return r;
}

const core::json::Record<VersionManifest>& VersionManifest::json_record() {
  static const core::json::Record<VersionManifest> r{"VersionManifest", {core::json::required("versions", &VersionManifest::versions)}};
  return r;
}

core::json::ordered VersionSummary::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  o["id"] = id;
  o["kind"] = kind;
  o["releaseTime"] = releaseTime;
  return o;
}

std::filesystem::path manifest_cache_path(const std::filesystem::path& data_dir) {
  return data_dir / "meta" / "version_manifest_v2.json";
}

std::vector<ManifestVersion> filter_manifest(std::vector<ManifestVersion> versions) {
  // Stays empty when no "1.8" is found; no string is less than the empty one, so every entry then
  // counts as recent.
  std::string cutoff;
  for (const auto& v : versions)
    if (v.id == "1.8") {
      // Must be a copy: erase_if moves entries about while the predicate still compares with this
      // value.
      cutoff = v.releaseTime;
      break;
    }
  std::erase_if(versions, [&](const ManifestVersion& v) {
    // std::string compares bytes as unsigned values; a proper prefix is less.
    bool recent = !(v.releaseTime < cutoff);
    // With a cut-off of "2014-09-02", a release of "2014-09-02" stays, a snapshot of "2014-08-30"
    // goes, and an "old_beta" entry goes whatever its time.
    return !(recent && (v.type == "release" || v.type == "snapshot"));
  });
  return versions;
}

core::Result<std::vector<ManifestVersion>> fetch_version_manifest(const net::HttpClient& http, std::string_view meta_base,
                                                                  const std::filesystem::path& data_dir) {
  const auto cache = manifest_cache_path(data_dir);
  std::string url = std::string(meta_base) + std::string(kManifestPath);

  VersionManifest manifest;
  // Kept without TRY, because a failure here leads to the cache and its error is needed again if
  // that cannot be read.
  auto body = download_manifest(http, url);
  if (body) {
    // Parse before touching the cache: an answer that is no manifest (an
    // error page, an empty body) must not replace the last good copy.
    manifest = TRY(parse_manifest(*body));
    TRY(core::files::create_dirs(cache.parent_path()));
    TRY(core::files::write_atomic(cache, *body));
  } else {
    core::log::warn(kLogTarget, "Versionsliste offline, nutze Cache: {}", body.error().payload());
    auto cached = core::files::read(cache);
    // Returns the download's error, not the one from reading the cache. A cache that is readable
    // but does not parse fails with its own parse error in the next step.
    if (!cached || !core::utf8::valid(*cached)) return core::fail(std::move(body).error());
    manifest = TRY(parse_manifest(*cached));
  }
  // The cache holds the unfiltered text, so the filter has to run on both paths.
  return filter_manifest(std::move(manifest.versions));
}

core::Result<std::vector<ManifestVersion>> fetch_version_manifest(const state::AppState& state) {
  return fetch_version_manifest(*state.http, state.endpoints.mojang_meta, state.data_dir);
}

core::Result<std::vector<VersionSummary>> versions_minecraft(const state::AppState& state, bool include_snapshots) {
  auto versions = TRY(fetch_version_manifest(state));
  std::vector<VersionSummary> out;
  out.reserve(versions.size());
  for (auto& v : versions) {
    // The filter has left only releases and snapshots, so this skips exactly the snapshots.
    if (!include_snapshots && v.type != "release") continue;
    out.push_back(VersionSummary{std::move(v.id), std::move(v.type), std::move(v.releaseTime)});
  }
  return out;
}

}  // namespace qt::meta
