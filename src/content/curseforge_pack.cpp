/*
 * Reads a CurseForge manifest, derives the Minecraft version and loader from it, and installs the
 * files it lists. The install step looks files and projects up in bulk, then sorts the required
 * entries into download jobs with their content rows, a batch of withheld files, or warnings.
 * Nothing is downloaded until that sorting is done and the space check has passed. Rows are
 * recorded and the batch registered last, so an earlier error leaves neither behind.
 */
#include "content/curseforge_pack.hpp"

#include <fmt/format.h>

#include <future>
#include <map>
#include <set>

#include "catalogue/versions.hpp"
#include "catalogue_model/model.hpp"
#include "content/blocked.hpp"
#include "content/mrpack_index.hpp"
#include "content/zip_subtree.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "curseforge/access.hpp"
#include "curseforge/mod_batch.hpp"
#include "download/download.hpp"
#include "state/content_store.hpp"

namespace qt::content {

namespace fs = std::filesystem;
using namespace core::json;

const Record<CfModLoader>& CfModLoader::json_record() {
  static const Record<CfModLoader> r{"CfModLoader", {required("id", &CfModLoader::id), optional("primary", &CfModLoader::primary)}};
  return r;
}

const Record<CfMinecraft>& CfMinecraft::json_record() {
  static const Record<CfMinecraft> r{"CfMinecraft",
                                     {required("version", &CfMinecraft::version), optional("modLoaders", &CfMinecraft::mod_loaders)}};
  return r;
}

const Record<CfManifestFile>& CfManifestFile::json_record() {
  // The qualified core::json::required is needed here: inside this class the plain name finds the
  // bool member "required" and not the function.
  static const Record<CfManifestFile> r{"CfManifestFile",
                                        {core::json::required("projectID", &CfManifestFile::project_id),
                                         core::json::required("fileID", &CfManifestFile::file_id),
                                         optional("required", &CfManifestFile::required)}};
  return r;
}

const Record<CfManifest>& CfManifest::json_record() {
  // Text without "minecraft" or "name" is refused; a missing "version" or "overrides" is dealt
  // with where it is used, by the name alone and by the folder "overrides".
  static const Record<CfManifest> r{"CfManifest",
                                    {required("minecraft", &CfManifest::minecraft), optional("files", &CfManifest::files),
                                     optional("overrides", &CfManifest::overrides), required("name", &CfManifest::name),
                                     optional("version", &CfManifest::version)}};
  return r;
}

core::Result<CfManifest> read_curseforge_manifest(std::string_view text) { return core::json::from_text<CfManifest>(text); }

core::Result<CfPackTarget> curseforge_pack_target(const CfManifest& manifest) {
  CfPackTarget target;
  target.mc_version = manifest.minecraft.version;
  target.name = manifest.version ? fmt::format("{} {}", manifest.name, *manifest.version) : manifest.name;
  const auto& loaders = manifest.minecraft.mod_loaders;
  const CfModLoader* entry = nullptr;
  for (const auto& l : loaders)
    if (l.primary) {
      // The first primary entry wins, even if a later one is marked as well.
      entry = &l;
      break;
    }
  if (!entry && !loaders.empty()) entry = &loaders.front();
  if (!entry) return target;
  auto dash = entry->id.find('-');
  // Without an entry or a dash the target keeps its defaults, Vanilla and no loader version, and
  // this is not an error.
  if (dash == std::string::npos) return target;
  target.loader = TRY(state::parse_loader(std::string_view(entry->id).substr(0, dash)));
  // Only the first dash splits, so "forge-1.2-beta" gives "forge" and "1.2-beta".
  target.loader_version = entry->id.substr(dash + 1);
  return target;
}

CfPlacement placement_for_class(std::optional<uint32_t> class_id) {
  // An unknown project counts as class 0 and so falls to the default, a mod in "mods". Several
  // other types share that folder and differ only in the recorded type.
  switch (class_id.value_or(0)) {
    case 6552: return {"shaderpacks", state::ContentType::Shader};
    case 12: return {"resourcepacks", state::ContentType::ResourcePack};
    case 6945: return {"mods", state::ContentType::DataPack};
    case 5: return {"mods", state::ContentType::Plugin};
    case 4471: return {"mods", state::ContentType::Modpack};
    default: return {"mods", state::ContentType::Mod};
  }
}

std::string curseforge_stored_name(std::string_view file_name, uint64_t file_id) {
  // Both separators count, so "a/b\c.jar" gives "c.jar"; without one the whole name is kept.
  // Dropping the folders keeps the name from steering the file out of its placement folder.
  auto last = file_name.substr(file_name.find_last_of("/\\") == std::string_view::npos ? 0 : file_name.find_last_of("/\\") + 1);
  if (core::paths::is_portable_name(last)) return std::string(last);
  return fmt::format("{}.jar", file_id);
}

namespace {

// The files of these ids, 500 per request, one request after another.
core::Result<std::vector<curseforge::File>> lookup_files(state::AppState& state, const std::vector<uint64_t>& ids) {
  std::vector<curseforge::File> out;
  // 1200 ids make requests of 500, 500 and 200; an empty list sends none. The first failing
  // request ends the lookup and discards what was gathered.
  for (size_t start = 0; start < ids.size(); start += kCurseForgeFilesChunk) {
    const size_t end = std::min(ids.size(), start + kCurseForgeFilesChunk);
    nlohmann::json body = {{"fileIds", std::vector<uint64_t>(ids.begin() + start, ids.begin() + end)}};
    net::Request req{"POST", state.endpoints.curseforge + "/mods/files"};
    req.json_body(core::json::dump(body));
    auto prepared = TRY(curseforge::apply_curseforge_headers(state, std::move(req)));
    auto files = TRY(catalogue::send_curseforge_files_request(*state.http, prepared, catalogue_model::label::kCurseForgeFiles));
    for (auto& f : files) out.push_back(std::move(f));
  }
  return out;
}

std::optional<std::string> sha1_of(const curseforge::File& file) {
  // CurseForge marks SHA-1 with algorithm 1; a file without such a hash is later handled with no
  // digest to check.
  for (const auto& h : file.hashes)
    if (h.algo == 1) return h.value;
  return std::nullopt;
}

}  // namespace

core::Result<CfPackResult> install_curseforge_pack_files(state::AppState& state, runtime::AppHandle* app,
                                                        const fs::path& archive, const download::ProgressReporter& reporter,
                                                        const state::Instance& instance, const CfManifest& manifest) {
  // Measures space with the real file system; the overload below lets a caller supply its own
  // measure.
  return install_curseforge_pack_files(state, app, archive, reporter, instance, manifest, core::files::free_space);
}

core::Result<CfPackResult> install_curseforge_pack_files(state::AppState& state, runtime::AppHandle* app,
                                                        const fs::path& archive, const download::ProgressReporter& reporter,
                                                        const state::Instance& instance, const CfManifest& manifest,
                                                        const UnpackSpace& free_space) {
  // The key is asked for before anything else happens, also for a pack without files.
  TRY(curseforge::apply_curseforge_headers(state, net::Request{}));
  download::emit_install_progress(reporter, "Modpack-Liste abrufen", 0, 0);
  const fs::path game_dir = state::instance_game_dir(state.data_dir, instance.id);

  // These pointers refer into the caller's manifest, which must stay unchanged until the loop over
  // them ends.
  std::vector<const CfManifestFile*> wanted;
  std::vector<uint64_t> file_ids;
  // Several files may belong to one project, so the set asks for each project once.
  std::set<uint64_t> project_set;
  for (const auto& f : manifest.files) {
    if (!f.required) continue;
    wanted.push_back(&f);
    file_ids.push_back(f.file_id);
    project_set.insert(f.project_id);
  }
  const std::vector<uint64_t> project_ids(project_set.begin(), project_set.end());

  // Both lookups run at once and both end before either result is looked at.
  auto files_future = std::async(std::launch::async, [&] { return lookup_files(state, file_ids); });
  auto mods = curseforge::fetch_curseforge_mods(state, project_ids);
  // The lambda borrows locals of this function, so the future is collected before any return
  // below. If both lookups failed, the file lookup's error is the one reported.
  auto files = files_future.get();
  if (!files) return core::fail(std::move(files).error());
  if (!mods) return core::fail(std::move(mods).error());

  // Indexed by id, so the order of the answer does not matter and ids left out of it show up as
  // missing below.
  std::map<uint64_t, curseforge::File> by_id;
  for (auto& f : *files) by_id.insert_or_assign(f.id, std::move(f));

  CfPackResult result;
  std::vector<download::DownloadJob> jobs;
  std::vector<state::InstalledContent> rows;
  // The instance id doubles as the batch id, so registering again for this instance merges into
  // its existing batch. The third field lets resolve_blocked_file record rows and end the batch
  // once the instance is gone.
  BlockedBatch batch{instance.id, instance.name, instance.id, {}};
  for (const auto* entry : wanted) {
    auto found = by_id.find(entry->file_id);
    // A file that is no longer listed costs a warning, not the whole import.
    if (found == by_id.end()) {
      result.warnings.push_back(
          fmt::format("Datei {} (Projekt {}) gibt es auf CurseForge nicht mehr.", entry->file_id, entry->project_id));
      continue;
    }
    const auto& file = found->second;
    auto mod = mods->find(entry->project_id);
    // Null when the lookup returned no such project; the file is still installed, without a row
    // title or icon and with the default placement.
    const curseforge::Mod* project = mod == mods->end() ? nullptr : &mod->second;
    const auto place = placement_for_class(project ? project->class_id : std::nullopt);
    const std::string name = curseforge_stored_name(file.file_name, file.id);
    const std::string row_path = fmt::format("{}/{}", place.folder, name);
    const fs::path target = game_dir / place.folder / name;

    state::InstalledContent row;
    row.path = row_path;
    row.project_type = place.type;
    row.platform = state::Platform::CurseForge;
    row.project_id = std::to_string(entry->project_id);
    row.version_id = std::to_string(entry->file_id);
    if (project) row.title = project->name;
    row.version_name = file.display_name;
    if (project && project->logo && !project->logo->thumbnail_url.empty()) row.icon_url = project->logo->thumbnail_url;

    const auto sha1 = sha1_of(file);
    if (file.download_url) {
      if (!is_allowed_pack_url(*file.download_url, state.endpoints)) {
        result.warnings.push_back(fmt::format("{}: keine sichere Download-Adresse.", row_path));
        continue;
      }
      // A length of 0 is taken as unknown, not as an empty file, and so is passed on as no length.
      jobs.push_back({*file.download_url, target,
                      file.file_length ? std::optional<uint64_t>(file.file_length) : std::nullopt, sha1, std::nullopt});
      rows.push_back(std::move(row));
      continue;
    }
    // No download address means the file is withheld. Its row travels with it and is recorded by
    // resolve_blocked_file once the user's copy is in place.
    BlockedFile blocked;
    blocked.file_id = std::to_string(file.id);
    blocked.project_id = std::to_string(entry->project_id);
    blocked.title = project ? project->name : file.display_name;
    blocked.file_name = name;
    blocked.sha1 = sha1;
    blocked.page_url = project ? fmt::format("{}/download/{}", curseforge::curseforge_page_url(*project), file.id)
                               : fmt::format("{}/projects/{}", curseforge::kWebsiteBase, entry->project_id);
    blocked.destination = target;
    if (file.file_length) blocked.size = file.file_length;
    blocked.row = std::move(row);
    batch.files.push_back(std::move(blocked));
  }
  // Counted before the batch is moved away, and also when there is no application handle to
  // register it with.
  result.blocked = batch.files.size();

  const std::vector<std::string> overrides = {manifest.overrides.value_or("overrides")};
  // Has to come before the download, which takes the jobs by move.
  TRY(check_pack_space(state, instance.id, archive, overrides, jobs, free_space));
  TRY(download::download_all(*state.http, reporter, "Modpack-Dateien herunterladen", std::move(jobs)));
  TRY(extract_pack_overrides(state, instance.id, archive, overrides, reporter, free_space));
  // Written only after the downloads and overrides succeeded, so no row names a file whose
  // download failed.
  for (const auto& row : rows) TRY(state::upsert_instance_content(state, instance.id, row));
  // A batch without files is ignored by the registration, so no check is needed here.
  if (app) register_blocked_batch(*app, std::move(batch));
  return result;
}

}  // namespace qt::content
