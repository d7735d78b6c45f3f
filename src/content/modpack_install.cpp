/*
 * Fetches a platform's modpack file into the cache and passes it to install_modpack_archive
 * together with its origin. The version lookup decides whether there is a file and an allowed
 * address; only then is a cache path built, locked, filled, imported and removed. The lock is held
 * over all of those last steps, because installs of one version use the same path.
 */
#include "content/modpack_install.hpp"

#include <fmt/format.h>

#include "catalogue/project_ref.hpp"
#include "catalogue/versions.hpp"
#include "content/mrpack_index.hpp"
#include "core/paths.hpp"
#include "download/download.hpp"
#include "download/keyed_lock.hpp"
#include "meta/version.hpp"

namespace qt::content {

namespace fs = std::filesystem;
using namespace core::json;

// The field order matters, since the source may also arrive as an array of the three values.
const Record<ModpackSource>& ModpackSource::json_record() {
  static const Record<ModpackSource> r{"ModpackSource",
                                       {required("platform", &ModpackSource::platform),
                                        required("projectId", &ModpackSource::project_id),
                                        required("versionId", &ModpackSource::version_id)}};
  return r;
}

// Version "AbC123" with file name "x/y/pack.mrpack" gives cache/modpacks/AbC123-pack.mrpack.
std::optional<fs::path> cached_pack_path(const fs::path& data_dir, std::string_view version_id, std::string_view file_name) {
  if (!meta::is_plain_version_id(version_id)) return std::nullopt;
  const auto cut = file_name.find_last_of("/\\");
  auto last = cut == std::string_view::npos ? file_name : file_name.substr(cut + 1);
  const std::string name = core::paths::is_portable_name(last) ? std::string(last) : std::string("modpack.zip");
  return data_dir / "cache" / "modpacks" / fmt::format("{}-{}", version_id, name);
}

namespace {

// Two installs of the same version share the cached archive: one after the other.
download::KeyedLocks& cache_locks() {
  static download::KeyedLocks locks;
  return locks;
}

}  // namespace

core::Result<ImportResult> modpack_install(runtime::AppHandle& app, const ModpackSource& source) {
  auto& state = app.state;
  auto version = TRY(catalogue::fetch_project_version(state, source.platform, source.project_id, source.version_id));
  // Deliberately without TRY: a failed project lookup costs only the icon and the fallback link.
  auto ref = catalogue::fetch_project_ref(state, source.platform, source.project_id);
  if (!version.file) return core::fail(core::AppError::install("Diese Modpack-Version hat keine Datei."));
  const auto& file = *version.file;
  if (!file.url) {
    std::string link = file.external_url ? *file.external_url : ref ? ref->url : std::string();
    return core::fail(core::AppError::install(
        "Der Autor erlaubt keinen Download über andere Launcher. Lade das Modpack hier herunter und importiere die "
        "Datei über \"Modpack-Datei importieren\":\n" +
        link));
  }
  if (!is_allowed_pack_url(*file.url, state.endpoints))
    return core::fail(core::AppError::download(fmt::format("Keine sichere Download-Adresse: {}", *file.url)));
  auto cached = cached_pack_path(state.data_dir, source.version_id, file.file_name);
  if (!cached) return core::fail(meta::invalid_version_id(source.version_id));

  // Keyed by path, so different files do not wait for each other. The guard lives until the
  // return, which keeps a second install from reading an archive that is about to be removed.
  auto guard = cache_locks().lock(cached->string());
  // A size of 0 is passed as unknown, not as an expected length.
  download::DownloadJob job{*file.url, *cached, file.size ? std::optional<uint64_t>(file.size) : std::nullopt, file.sha1,
                            std::nullopt};
  TRY(download::download_file(*state.http, job));

  PackOrigin origin{source.project_id, source.version_id, ref ? ref->icon_url : std::nullopt, source.platform};
  // Kept in a variable and not unwrapped with TRY, so the cached archive is removed after a failed
  // import too.
  auto result = install_modpack_archive(app, *cached, origin);
  std::error_code ec;
  fs::remove(*cached, ec);  // a failure to clean up is ignored
  return result;
}

}  // namespace qt::content
