/*
 * Rebuilds an instance from a shared package in two phases. First the manifest and the archive
 * text are checked and the loader version is settled, so that a refusal returns before
 * create_new_instance runs. Then the content entries go one by one through install_entry, which
 * turns their failures into warnings and counts in the shared ImportResult. Unpacking the
 * configuration and installing the game come last, and their joint outcome is handed to
 * close_import, which ends the work begun by open_import.
 */
#include "content/share_import.hpp"

#include <fmt/format.h>

#include "content/install.hpp"
#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "download/progress.hpp"
#include "install/loader_versions.hpp"
#include "instances/events.hpp"
#include "instances/records.hpp"
#include "meta/version.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContentStage = "Inhalte installieren";

// The archive's bytes, or none for a package without configuration.
core::Result<std::optional<std::string>> decode_files(const std::optional<std::string>& files) {
  // An empty text counts as no configuration, just like an absent one.
  if (!files || files->empty()) return std::optional<std::string>();
  // Anything longer can't come from an archive a package may carry; it is
  // refused before a byte of it is decoded.
  if (files->size() > kMaxShareArchiveText)
    return core::fail(core::AppError::install(fmt::format(
        "Konfigurationsdateien unlesbar: zu lang ({} Zeichen, höchstens {}).", files->size(), kMaxShareArchiveText)));
  auto bytes = core::base64_decode_strict(*files);
  if (!bytes) return core::fail(core::AppError::install("Konfigurationsdateien unlesbar: " + bytes.error()));
  // An instance with an empty config folder shares a zip that is nothing but
  // the central directory's end record: no configuration to unpack.
  if (bytes->starts_with(std::string_view("PK\x05\x06", 4))) return std::optional<std::string>();
  // A zip with entries normally starts with a local file header, PK\x03\x04, and so gets here.
  // Nothing more of its structure is looked at before unpack_configuration.
  return std::optional<std::string>(std::move(*bytes));
}

// Vanilla gives none, even if the package carries a loader version. A version in the package wins
// over the list; otherwise the first stable one in list order is taken, or the first of all when
// none is stable. A list of 3 (unstable), 2 (stable), 1 (stable) gives 2.
core::Result<std::optional<std::string>> resolve_loader_version(state::AppState& state, const ShareManifest& m) {
  if (m.loader == state::Loader::Vanilla) return std::optional<std::string>();
  if (m.loader_version) return m.loader_version;
  auto list = TRY(install::loader_versions(state, m.loader, m.mc_version));
  // The fallback to list.front() below relies on this check.
  if (list.empty()) return core::fail(core::AppError::install("Keine passende Loader-Version gefunden."));
  for (const auto& v : list)
    if (v.stable) return std::optional<std::string>(v.id);
  return std::optional<std::string>(list.front().id);
}

// Versions name folders and requests: plain ids only.
core::Status check_version_id(const std::optional<std::string>& id) {
  // An absent id passes, so an optional loader version can be handed in as it is.
  if (id && !meta::is_plain_version_id(*id)) return core::fail(meta::invalid_version_id(*id));
  return {};
}

// One entry through the engine; a refusal or failure is the entry's warning.
void install_entry(runtime::AppHandle& app, const state::Instance& instance, const fs::path& game_dir,
                   const ManifestEntry& entry, ImportResult& out) {
  const std::string& label = entry.title ? *entry.title : entry.project_id;
  if (entry.project_type == state::ContentType::DataPack) {
    const std::string world = entry.world.value_or("");
    std::error_code ec;
    // The name is checked before it becomes part of a path. symlink_status doesn't follow a link
    // in the last place, so a world that is itself a link is refused, and with the error code a
    // missing folder gives false instead of an exception.
    if (!core::paths::is_plain_component(world) || !fs::is_directory(fs::symlink_status(game_dir / "saves" / world, ec))) {
      out.warnings.push_back(fmt::format("Datapack \"{}\" übersprungen: Welt \"{}\" gibt es hier nicht.", label, world));
      return;
    }
  }
  // The first id that fails ends the entry, so two bad ids still give one warning.
  for (const std::string* id : {&entry.project_id, &entry.version_id})
    if (!meta::is_plain_version_id(*id)) {
      out.warnings.push_back(fmt::format("\"{}\": {}", label, meta::invalid_version_id(*id).display()));
      return;
    }
  InstallRequest request;
  request.platform = entry.platform;
  request.project_id = entry.project_id;
  request.version_id = entry.version_id;
  request.project_type = entry.project_type;
  request.target.value = Target::Instance{instance.id, entry.world};
  auto installed = install_content(app, request, false);
  if (!installed) {
    out.warnings.push_back(fmt::format("\"{}\": {}", label, installed.error().display()));
    return;
  }
  // A successful installation can still bring blocked files and warnings; both add up over the
  // entries.
  out.blocked += installed->blocked;
  for (auto& w : installed->warnings) out.warnings.push_back(std::move(w));
}

// extract_zip_subtrees reads from a path, so the bytes take a detour through the cache folder. The
// instance id in the file name keeps imports into different instances apart.
core::Status unpack_configuration(state::AppState& state, const state::Instance& instance, const fs::path& game_dir,
                                  const std::string& bytes, const download::ProgressReporter& reporter,
                                  const UnpackSpace& free_space) {
  download::emit_install_progress(reporter, "Konfiguration entpacken", 0, 0);
  const fs::path cache = state.data_dir / "cache";
  TRY(core::files::create_dirs(cache));
  const fs::path archive = cache / fmt::format("shared-{}.zip", instance.id);
  TRY(core::files::write_atomic(archive, bytes));
  auto done = extract_zip_subtrees(archive, {{"config", game_dir / "config"}, {"defaultconfigs", game_dir / "defaultconfigs"}},
                                   free_space);
  // The archive is removed whether unpacking worked or not. The error of the removal is dropped so
  // that it can't replace the outcome in `done`.
  std::error_code ec;
  fs::remove(archive, ec);
  return done;
}

}  // namespace

core::Result<ImportResult> import_shared_package(runtime::AppHandle& app, std::string_view name,
                                                 const ShareManifest& manifest, const std::optional<std::string>& files) {
  // Same import with the real free-space query; the other overload lets the caller supply its own.
  return import_shared_package(app, name, manifest, files, core::files::free_space);
}

core::Result<ImportResult> import_shared_package(runtime::AppHandle& app, std::string_view name,
                                                 const ShareManifest& manifest, const std::optional<std::string>& files,
                                                 const UnpackSpace& free_space) {
  auto& state = app.state;
  if (manifest.format != kShareFormat)
    return core::fail(core::AppError::install("Dieses Modpack braucht eine neuere QUARRYTIDE-Version."));
  const auto archive = TRY(decode_files(files));
  TRY(check_version_id(manifest.mc_version));
  // Vanilla ignores the package's loader version, so a bad one is no reason to refuse.
  if (manifest.loader != state::Loader::Vanilla) TRY(check_version_id(manifest.loader_version));
  const auto loader_version = TRY(resolve_loader_version(state, manifest));
  // A version picked from the loader list gets its first check here; the check above saw only what
  // the manifest names.
  TRY(check_version_id(loader_version));

  const auto created = TRY(instances::create_new_instance(
      state, instances::NewInstance{std::string(name), manifest.mc_version, manifest.loader, loader_version},
      instances::Creation::Unfinished));
  auto work = TRY(open_import(app, created.id));
  download::ProgressReporter reporter(app.events, created.id);
  const fs::path game_dir = state::instance_game_dir(state.data_dir, created.id);

  ImportResult result{created, 0, {}};
  const uint64_t n = manifest.content.size();
  for (uint64_t i = 0; i < n; ++i) {
    // The count is of entries already handled: three entries report 0, 1 and 2 of 3, and the call
    // after the loop reports 3 of 3.
    download::emit_install_progress(reporter, kContentStage, i, n);
    install_entry(app, created, game_dir, manifest.content[i], result);
  }
  download::emit_install_progress(reporter, kContentStage, n, n);

  // Inside the lambda TRY returns only from the lambda, so close_import runs after a failure too.
  // A failed unpacking skips the game's installation.
  auto finished = [&]() -> core::Status {
    if (archive) TRY(unpack_configuration(state, created, game_dir, *archive, reporter, free_space));
    return install_imported_game(app, created.id);
  }();
  // What could be made is in place; a failure here keeps the instance, as a failed installation does.
  TRY(close_import(app, std::move(work), std::move(finished)));
  // Until here the result holds the instance as it was at creation; reading it again picks up what
  // the installation changed in its row.
  result.instance = TRY(state::load_instance(state, created.id));
  return result;
}

}  // namespace qt::content
