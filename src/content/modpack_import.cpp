/*
 * Turns a modpack archive into a new instance with its game installed. install_modpack_archive
 * reads the pack into a ReadPack, checks and resolves its versions, and only then creates the
 * instance, so a pack rejected up to that point leaves nothing behind. open_import,
 * install_imported_game and close_import bracket the work: the busy mark is taken before the
 * content is fetched and handed to close_import once the game's installation has run. A content
 * failure takes a separate path that deletes the instance.
 */
#include "content/modpack_import.hpp"

#include <fmt/format.h>

#include <set>

#include "content/curseforge_pack.hpp"
#include "content/mrpack_index.hpp"
#include "content/zip_subtree.hpp"
#include "core/archive.hpp"
#include "core/files.hpp"
#include "download/download.hpp"
#include "install/loader_versions.hpp"
#include "instances/busy.hpp"
#include "instances/events.hpp"
#include "instances/install.hpp"
#include "instances/records.hpp"
#include "meta/version.hpp"
#include "modrinth/refs.hpp"
#include "state/content_store.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

namespace fs = std::filesystem;

core::json::ordered ImportResult::serialize() const {
  core::json::ordered out;
  out["instance"] = instance.serialize();
  out["blocked"] = blocked;
  out["warnings"] = warnings;
  return out;
}

// With mc "1.7.10" and version "10.13.4.1614", the first pass accepts "10.13.4.1614" or
// "1.7.10-10.13.4.1614", the second "1.7.10-10.13.4.1614-1.7.10".
std::optional<std::string> match_forge_loader_version(const std::vector<std::string>& ids, std::string_view mc_version,
                                                      std::string_view pack_version) {
  const std::string combined = fmt::format("{}-{}", mc_version, pack_version);
  for (const auto& id : ids)
    if (id == pack_version || id == combined) return id;
  // A separate pass, so an exact entry late in the list still beats a longer one before it. The
  // closing "-" keeps "1.20.1-47.1" from matching "1.20.1-47.10".
  for (const auto& id : ids)
    if (id.starts_with(combined + "-")) return id;
  return std::nullopt;
}

namespace {

// One pack, read: either index, and the instance it asks for.
struct ReadPack {
  // read_pack fills exactly one of the two; install_modpack_archive relies on that when it
  // dereferences modrinth because curseforge is empty.
  std::optional<MrIndex> modrinth;
  std::optional<CfManifest> curseforge;
  instances::NewInstance input;
};

core::Result<ReadPack> read_pack(const fs::path& archive) {
  ReadPack pack;
  // An archive holding both index files counts as a Modrinth pack. A read error returns at once;
  // only an absent entry moves on to the CurseForge manifest.
  if (auto text = TRY(core::read_zip_entry_string(archive, kModrinthIndexName))) {
    auto index = TRY(read_mrpack_index(*text));
    pack.input.mc_version = TRY(require_pack_minecraft_version(index.dependencies));
    if (auto loader = find_pack_loader(index.dependencies)) {
      pack.input.loader = loader->first;
      pack.input.loader_version = loader->second;
    }
    // Name "Foo" with versionId "1.2" gives the instance name "Foo 1.2". The index is moved into
    // the pack only after this last use.
    pack.input.name = index.version_id ? fmt::format("{} {}", index.name, *index.version_id) : index.name;
    pack.modrinth = std::move(index);
    return pack;
  }
  if (auto text = TRY(core::read_zip_entry_string(archive, kCurseForgeManifestName))) {
    auto manifest = TRY(read_curseforge_manifest(*text));
    auto target = TRY(curseforge_pack_target(manifest));
    pack.input.mc_version = std::move(target.mc_version);
    pack.input.loader = target.loader;
    pack.input.loader_version = std::move(target.loader_version);
    pack.input.name = std::move(target.name);
    pack.curseforge = std::move(manifest);
    return pack;
  }
  return core::fail(
      core::AppError::install("Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden)."));
}

// The pack's versions name folders and requests: plain ids only.
core::Status check_pack_ids(const instances::NewInstance& input) {
  // Runs before resolve_loader_version, which already passes mc_version on to the loader list
  // lookup.
  if (!meta::is_plain_version_id(input.mc_version)) return core::fail(meta::invalid_version_id(input.mc_version));
  if (input.loader_version && !meta::is_plain_version_id(*input.loader_version))
    return core::fail(meta::invalid_version_id(*input.loader_version));
  return {};
}

core::Status resolve_loader_version(state::AppState& state, instances::NewInstance& input) {
  // A Vanilla instance must not carry a loader version, so a stray one is dropped. Another loader
  // without a version stays without one, and no list is fetched.
  if (input.loader == state::Loader::Vanilla || !input.loader_version) {
    input.loader_version.reset();
    return {};
  }
  // Other loaders keep the pack's version as written, with no check against a list.
  if (input.loader != state::Loader::Forge && input.loader != state::Loader::NeoForge) return {};
  auto list = TRY(install::loader_versions(state, input.loader, input.mc_version));
  std::vector<std::string> ids;
  for (auto& v : list) ids.push_back(std::move(v.id));
  auto matched = match_forge_loader_version(ids, input.mc_version, *input.loader_version);
  if (!matched)
    return core::fail(core::AppError::install(fmt::format("{} {} für Minecraft {} wurde nicht gefunden.",
                                                          state::name_of(input.loader), *input.loader_version,
                                                          input.mc_version)));
  // The list's own spelling replaces the pack's: "47.2.0" becomes "1.20.1-47.2.0" when the list
  // writes it that way.
  input.loader_version = std::move(*matched);
  return {};
}

// Plans first and writes later: the walk yields jobs, rows and warnings, and the space check sees
// the jobs before download_all takes them. Any error returned here makes the caller delete the
// instance, so nothing is rolled back in place.
core::Result<CfPackResult> install_modrinth_pack_files(runtime::AppHandle& app, const fs::path& archive,
                                                      const download::ProgressReporter& reporter,
                                                      const state::Instance& instance, const MrIndex& index,
                                                      const UnpackSpace& free_space) {
  auto& state = app.state;
  const fs::path game_dir = state::instance_game_dir(state.data_dir, instance.id);
  auto walk = TRY(walk_pack_files(index.files, game_dir, state.endpoints));
  // The same list goes to the space check and to the extraction, so both cover the same folders.
  const std::vector<std::string> overrides = {"overrides", "client-overrides"};
  TRY(check_pack_space(state, instance.id, archive, overrides, walk.jobs, free_space));
  TRY(download::download_all(*state.http, reporter, "Modpack-Dateien herunterladen", std::move(walk.jobs)));
  TRY(extract_pack_overrides(state, instance.id, archive, overrides, reporter, free_space));

  std::vector<std::string> ids;
  std::set<std::string> seen;
  // Each project is asked for once, in order of first appearance: rows of projects A, B, A give
  // the ids A, B. Rows without a project id are left out.
  for (const auto& row : walk.rows)
    if (row.project_id && seen.insert(*row.project_id).second) ids.push_back(*row.project_id);
  // Titles and icons are a nicety: without them the rows are still recorded.
  if (auto refs = modrinth::fetch_modrinth_project_refs(state, ids)) {
    for (auto& row : walk.rows) {
      if (!row.project_id) continue;
      auto it = refs->find(*row.project_id);
      if (it == refs->end()) continue;
      row.title = it->second.title;
      row.icon_url = it->second.icon_url;
    }
  }
  for (const auto& row : walk.rows) TRY(state::upsert_instance_content(state, instance.id, row));
  // The 0 is the blocked count: files without an allowed address end up as warnings here.
  return CfPackResult{0, std::move(walk.warnings)};
}

}  // namespace

core::Result<ImportResult> install_modpack_archive(runtime::AppHandle& app, const fs::path& archive,
                                                   const std::optional<PackOrigin>& origin) {
  return install_modpack_archive(app, archive, origin, core::files::free_space);
}

core::Result<ImportResult> install_modpack_archive(runtime::AppHandle& app, const fs::path& archive,
                                                   const std::optional<PackOrigin>& origin, const UnpackSpace& free_space) {
  auto& state = app.state;
  auto pack = TRY(read_pack(archive));
  TRY(check_pack_ids(pack.input));
  TRY(resolve_loader_version(state, pack.input));

  // The instance stays marked unfinished until finish_instance is called, by install_imported_game
  // or close_import.
  auto created = TRY(instances::create_new_instance(state, pack.input, instances::Creation::Unfinished));
  if (origin) {
    // The inner block lets go of the database lock before the long downloads start.
    auto db = state.db.lock();
    TRY(state::set_instance_pack_origin(*db, created.id, origin->icon_url, state::name_of(origin->platform),
                                        origin->project_id, origin->version_id));
  }

  auto work = TRY(open_import(app, created.id));
  download::ProgressReporter reporter(app.events, created.id);

  auto content = pack.curseforge
                     ? install_curseforge_pack_files(state, &app, archive, reporter, created, *pack.curseforge, free_space)
                     : install_modrinth_pack_files(app, archive, reporter, created, *pack.modrinth, free_space);
  // Not a TRY: a failure here has to end the work, delete the instance and notify the page before
  // it is returned.
  if (!content) {
    // The busy mark goes before the deletion. The deletion's own result is dropped, so the caller
    // gets the content error that caused it.
    work.end();
    (void)instances::delete_instance(state, created.id);
    instances::emit_instances_changed(&app.events);
    instances::emit_game_state(app.events, created.id, "stopped");
    return core::fail(std::move(content).error());
  }

  // The files are in place; a failed installation keeps the instance for another try.
  TRY(close_import(app, std::move(work), install_imported_game(app, created.id)));
  // Read back from the store, so the result carries the row as it stands after installation and
  // not the copy made at creation.
  auto instance = TRY(state::load_instance(state, created.id));
  return ImportResult{std::move(instance), content->blocked, std::move(content->warnings)};
}

// If the work is not accepted, the error returns before either event is sent, so the page never
// hears of an installation that did not start.
core::Result<instances::WorkMark> open_import(runtime::AppHandle& app, const std::string& instance_id) {
  auto work = TRY(instances::accept_work(app.state, instance_id, instances::kBusyText));
  instances::emit_instances_changed(&app.events);
  instances::emit_game_state(app.events, instance_id, "installing");
  return work;
}

// On the normal path close_import calls finish_instance a second time, so that call has to
// tolerate an instance already finished.
core::Status install_imported_game(runtime::AppHandle& app, const std::string& instance_id) {
  instances::finish_instance(app.state.data_dir, instance_id);
  auto instance = TRY(state::load_instance(app.state, instance_id));
  TRY(instances::ensure_instance_installed(app.events, app.state, instance));
  return {};
}

// Takes the outcome as an argument, so a caller can pass the installation call itself: it runs to
// its end before anything here does.
core::Status close_import(runtime::AppHandle& app, instances::WorkMark work, core::Status outcome) {
  // Copied because the id is still needed after the mark has ended.
  const std::string instance_id = work.id();
  instances::finish_instance(app.state.data_dir, instance_id);
  // Ended before the events, so a page that reacts to them by starting new work no longer meets
  // this mark.
  work.end();
  instances::emit_game_state(app.events, instance_id, "stopped", std::nullopt,
                             outcome ? std::nullopt : std::optional<std::string>(outcome.error().display()));
  instances::emit_instances_changed(&app.events);
  return outcome;
}

}  // namespace qt::content
