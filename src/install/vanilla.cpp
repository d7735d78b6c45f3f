/*
 * Downloads the files a resolved version needs, in two passes. install_vanilla_files first
 * collects jobs for the client jar, libraries and logging configuration and runs them together. It
 * then fetches the asset index, reads it back from disk and builds one job per distinct asset
 * hash. Names and hashes from the documents are checked before they become part of a path.
 */
#include "install/vanilla.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/utf8.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "meta/rules.hpp"

namespace qt::install {

const core::json::Record<AssetObject>& AssetObject::json_record() {
  static const core::json::Record<AssetObject> r{
      "AssetObject", {core::json::required("hash", &AssetObject::hash), core::json::required("size", &AssetObject::size)}};
  return r;
}

const core::json::Record<AssetIndex>& AssetIndex::json_record() {
  static const core::json::Record<AssetIndex> r{"AssetIndex", {core::json::required("objects", &AssetIndex::objects)}};
  return r;
}

// asset_download_jobs_next relies on this check: it takes the first two characters as a folder
// name and the whole hash as a file name. Both letter cases are accepted.
bool is_asset_hash(std::string_view hash) {
  if (hash.size() != 40) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::filesystem::path assets_dir(const std::filesystem::path& data_dir) { return data_dir / "meta" / "assets"; }

// A hash starting with "ab12" is stored below objects/ab under its full name. The hash is passed
// twice, as the last path part and as the expected checksum.
download::DownloadJob asset_download_jobs_next(const std::filesystem::path& data_dir, std::string_view resources_base,
                                               const AssetObject& object) {
  const std::string prefix = object.hash.substr(0, 2);
  return download::DownloadJob{fmt::format("{}/{}/{}", resources_base, prefix, object.hash),
                     assets_dir(data_dir) / "objects" / prefix / object.hash, object.size, object.hash, std::nullopt};
}

core::Status install_vanilla_files(state::AppState& state, const download::ProgressReporter& reporter, const meta::VersionJson& version) {
  const auto& data = state.data_dir;
  std::vector<download::DownloadJob> jobs;
  if (version.downloads && version.downloads->client) {
    const auto& c = *version.downloads->client;
    // The path follows version.id, so a loader version has its own jar path; install_version
    // copies the game's jar there before the second pass.
    auto jar = TRY(meta::client_jar_path(data, version.id));
    jobs.push_back({c.url, std::move(jar), c.size, c.sha1, std::nullopt});
  }
  for (auto& lib : meta::resolve_libraries(data, version.libraries, true, state.endpoints)) {
    // A library without a URL has nothing to download, so it is left out without an error.
    if (!lib.url) continue;
    jobs.push_back({std::move(*lib.url), std::move(lib.path), lib.size, std::move(lib.sha1), std::nullopt});
  }
  if (version.logging && version.logging->client) {
    const auto& f = version.logging->client->file;
    // An unusable name only drops the logging configuration, while an unusable asset index id
    // below fails the installation.
    if (core::paths::is_portable_name(f.id))
      jobs.push_back({f.url, assets_dir(data) / "log_configs" / f.id, f.size, f.sha1, std::nullopt});
  }
  download::emit_install_progress(reporter, "Bibliotheken werden geladen", 0, 0);
  TRY(download::download_all(*state.http, reporter, "Bibliotheken", std::move(jobs)));

  // A version without an asset index is complete after the library pass.
  if (!version.assetIndex) return {};
  const auto& ref = *version.assetIndex;
  if (!core::paths::is_portable_name(ref.id)) return core::fail(core::AppError::install(fmt::format("Ungültige Asset-Index-ID: {}", ref.id)));
  const auto index_path = assets_dir(data) / "indexes" / (ref.id + ".json");
  TRY(download::download_file(*state.http, download::DownloadJob{ref.url, index_path, ref.size, ref.sha1, std::nullopt}));

  auto text = TRY(core::files::read(index_path));
  if (!core::utf8::valid(text)) return core::fail(core::AppError::io(fmt::format("{}: kein gültiges UTF-8", index_path.string())));
  auto index = TRY(core::json::from_text<AssetIndex>(text));

  std::vector<download::DownloadJob> assets;
  assets.reserve(index.objects.size());
  std::unordered_set<std::string> seen;  // names that share a hash share one file
  for (const auto& [name, object] : index.objects) {
    // The loop finishes before the asset downloads start, so one bad hash fails the call before a
    // single object is fetched.
    if (!is_asset_hash(object.hash))
      return core::fail(core::AppError::install(fmt::format("Ungültiger Asset-Hash: {}", object.hash)));
    // insert reports false for a hash already seen. Two names with the same hash therefore give
    // one job, and no two jobs write the same path.
    if (!seen.insert(object.hash).second) continue;
    assets.push_back(asset_download_jobs_next(data, state.endpoints.mojang_resources, object));
  }
  download::emit_install_progress(reporter, "Assets werden geladen", 0, 0);
  return download::download_all(*state.http, reporter, "Assets", std::move(assets));
}

}  // namespace qt::install
