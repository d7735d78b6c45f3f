/*
 * Drives an installation from the version manifest to a version id that can be started.
 * install_instance_version tries the recorded version first and falls back to install_version.
 * Both routes resolve the version chain into one merged document, pass it to install_vanilla_files
 * and finish with extract_natives. Each step relies on files written by the one before, so the
 * order matters and the first error ends the run.
 */
#include "install/pipeline.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/files.hpp"
#include "download/download.hpp"
#include "install/loader_step.hpp"
#include "install/natives.hpp"
#include "install/vanilla.hpp"
#include "meta/version.hpp"

namespace qt::install {

core::Result<meta::ManifestVersion> find_manifest_version(const state::AppState& state, std::string_view id) {
  for (auto& v : TRY(meta::fetch_version_manifest(state)))
    if (v.id == id) return std::move(v);
  return core::fail(core::AppError::not_found(fmt::format("Minecraft-Version {} nicht gefunden.", id)));
}

core::Status ensure_version_json(state::AppState& state, const download::ProgressReporter& reporter, std::string_view mc_version) {
  const auto path = TRY(meta::version_json_path(state.data_dir, mc_version));
  // Only the presence of the file is tested; its content is not compared with the manifest's hash
  // here.
  if (core::files::entry_exists(path)) return {};
  download::emit_install_progress(reporter, "Versionsdaten werden geladen", 0, 0);
  auto entry = TRY(find_manifest_version(state, mc_version));
  return download::download_file(*state.http, download::DownloadJob{entry.url, path, std::nullopt, entry.sha1, std::nullopt});
}

core::Result<std::string> install_version(state::AppState& state, const download::ProgressReporter& reporter, const std::string& mc_version,
                                          state::Loader loader, const std::optional<std::string>& loader_version) {
  // Held until the function returns, downloads included, so a second full installation waits for
  // this one.
  std::unique_lock lock(state.install_lock);
  TRY(ensure_version_json(state, reporter, mc_version));
  auto merged = TRY(meta::resolve_version_chain(state.data_dir, mc_version));
  TRY(install_vanilla_files(state, reporter, merged));

  const std::string version_id = TRY(install_loader(state, reporter, merged, mc_version, loader, loader_version));
  // An id equal to the game version means there is no separate loader version, so the first pass
  // already covered the files.
  if (version_id != mc_version) {
    // The game's client jar is fetched once per game version: the loader's
    // version gets a copy before its pass, which then finds it in place.
    const auto jar = TRY(meta::client_jar_path(state.data_dir, version_id));
    if (!core::files::entry_exists(jar)) {
      TRY(core::files::create_dirs(jar.parent_path()));
      const auto vanilla_jar = TRY(meta::client_jar_path(state.data_dir, mc_version));
      TRY(core::files::copy_atomic(vanilla_jar, jar));
    }
    // Resolved again under the loader's id, so that the second pass and the natives step see the
    // loader's libraries as well.
    merged = TRY(meta::resolve_version_chain(state.data_dir, version_id));
    TRY(install_vanilla_files(state, reporter, merged));
  }
  TRY(extract_natives(state, version_id, merged));
  download::emit_install_progress(reporter, "Fertig", 1, 1);
  return version_id;
}

core::Result<std::string> install_instance_version(state::AppState& state, const download::ProgressReporter& reporter,
                                                   const state::Instance& instance) {
  // The recorded id is checked before it goes into a path. An id that is missing, not plain or
  // without a version file leads to the full pipeline.
  if (instance.version_id && meta::is_plain_version_id(*instance.version_id)) {
    const std::string& id = *instance.version_id;
    if (core::files::entry_exists(TRY(meta::version_json_path(state.data_dir, id)))) {
      auto merged = TRY(meta::resolve_version_chain(state.data_dir, id));
      TRY(install_vanilla_files(state, reporter, merged));
      TRY(extract_natives(state, id, merged));
      return id;
    }
  }
  auto version_id =
      TRY(install_version(state, reporter, instance.mc_version, instance.loader, instance.loader_version));
  // Reached only after a successful installation, so a failed one leaves the recorded id as it
  // was.
  TRY(state::set_instance_version_id(state, instance.id, version_id));
  return version_id;
}

}  // namespace qt::install
