/*
 * Finds newer files for an instance's content by passing one list of items through several stages.
 * The scan supplies the entries, a separate thread their hashes, and Modrinth the identity of
 * files without a platform, which goes into both the database row and the item. The two platform
 * checks then read the same items and append to one list of updates. Identification has to come
 * before the checks, because they choose their items by platform.
 */
#include "content/updates.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <future>
#include <set>
#include <unordered_set>

#include "catalogue/installed.hpp"
#include "catalogue/project_ref.hpp"
#include "catalogue_model/versions_model.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "curseforge/access.hpp"
#include "curseforge/mod_batch.hpp"
#include "modrinth/refs.hpp"
#include "modrinth/version_files.hpp"
#include "state/app_state.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

core::json::ordered UpdateInfo::serialize() const {
  core::json::ordered j;
  j["path"] = path;
  j["title"] = title;
  j["platform"] = platform;
  j["projectId"] = project_id;
  j["projectType"] = project_type;
  j["currentVersion"] = core::json::or_null(current_version);
  j["newVersionId"] = new_version_id;
  j["newVersionName"] = new_version_name;
  return j;
}

// Seven keys are required; only currentVersion may be missing, since a file need not have a
// recorded version name.
const core::json::Record<UpdateInfo>& UpdateInfo::json_record() {
  namespace j = core::json;
  static const j::Record<UpdateInfo> r{"UpdateInfo",
                                       {j::required("path", &UpdateInfo::path), j::required("title", &UpdateInfo::title),
                                        j::required("platform", &UpdateInfo::platform),
                                        j::required("projectId", &UpdateInfo::project_id),
                                        j::required("projectType", &UpdateInfo::project_type),
                                        j::optional("currentVersion", &UpdateInfo::current_version),
                                        j::required("newVersionId", &UpdateInfo::new_version_id),
                                        j::required("newVersionName", &UpdateInfo::new_version_name)}};
  return r;
}

core::Result<UpdateInfo> read_update_info(const nlohmann::json& value) {
  return core::json::from_json_value<UpdateInfo>(value);
}

namespace {

namespace fs = std::filesystem;
using catalogue::ContentEntry;
using state::ContentType;
using state::Platform;

constexpr std::string_view kLogTarget = "quarrytide_lib::content";

// One content file of the run, its hash at the same position.
struct Item {
  ContentEntry entry;
  // None when the file couldn't be hashed. Identification and the Modrinth check pass over such an
  // item; the CurseForge check goes by ids and still takes it.
  std::optional<std::string> sha1;
};

// The loader name of CurseForge's loader number, none for the others.
std::optional<std::string_view> curseforge_loader_name(uint32_t number) {
  switch (number) {
    case 1: return "forge";
    case 4: return "fabric";
    case 5: return "quilt";
    case 6: return "neoforge";
    default: return std::nullopt;
  }
}

// The hashes of every listed file, computed on a thread of their own while
// the run waits; a breakdown of that job as a whole ends the run.
core::Result<std::vector<std::optional<std::string>>> hash_off_thread(std::vector<fs::path> paths) {
  // The async policy forces a thread of its own; a deferred job would run inside get(). get()
  // rethrows what the job threw, and std::async itself throws when no thread can be started, so
  // both end in the handler below.
  try {
    auto job = std::async(std::launch::async, [paths = std::move(paths)] { return hash_content_files_task(paths); });
    return job.get();
  } catch (const std::exception& e) {
    return core::fail(core::AppError::install(fmt::format("Die Prüfsummen der Inhalte konnten nicht berechnet werden: {}", e.what())));
  }
}

UpdateInfo info_for(const ContentEntry& entry, Platform platform, std::string project_id, std::string new_version_id,
                    std::string new_version_name) {
  // The values follow the field order of UpdateInfo, so a change to the order there has to be made
  // here too. An entry without a title shows its file name.
  return UpdateInfo{entry.path,
                    entry.title ? *entry.title : entry.file_name,
                    platform,
                    std::move(project_id),
                    entry.project_type,
                    entry.version_name,
                    std::move(new_version_id),
                    std::move(new_version_name)};
}

// Files without a platform that Modrinth knows: each is recorded, and its
// entry then reads like any other Modrinth entry.
core::Status record_identified(state::AppState& state, std::string_view instance_id, std::vector<Item>& items,
                               const modrinth::VersionsByHash& identified) {
  // Gives the identified version of a file that still lacks a platform, else null. The pointer
  // leads into `identified`, which stays unchanged here. Both loops use this test, so projects are
  // looked up for just the items that get a row.
  auto unrecorded_version = [&](const Item& item) -> const catalogue_model::ContentVersion* {
    if (item.entry.platform || !item.sha1) return nullptr;
    auto it = identified.find(*item.sha1);
    return it == identified.end() ? nullptr : &it->second;
  };

  std::vector<std::string> project_ids;
  // Two files of the same project lead to one requested id; the vector keeps the order in which
  // the projects first appear.
  std::unordered_set<std::string> asked;
  for (const auto& item : items)
    if (const auto* v = unrecorded_version(item); v && asked.insert(v->project_id).second) project_ids.push_back(v->project_id);
  std::map<std::string, catalogue_model::ProjectRef> refs;
  if (!project_ids.empty()) {
    auto found = modrinth::fetch_modrinth_project_refs(state, project_ids);
    if (found) refs = std::move(*found);  // without them rows go in without title and icon
  }

  for (auto& item : items) {
    const auto* v = unrecorded_version(item);
    if (!v) continue;
    const catalogue_model::ProjectRef* ref = nullptr;
    if (auto it = refs.find(v->project_id); it != refs.end()) ref = &it->second;
    state::InstalledContent row;
    // Only the row gets the base path. The entry keeps its path as listed, so an update reported
    // for it names the file as it lies on disk.
    row.path = std::string(catalogue::content_base_path(item.entry.path));
    row.project_type = item.entry.project_type;
    row.platform = Platform::Modrinth;
    row.project_id = v->project_id;
    row.version_id = v->id;
    row.title = ref ? std::optional<std::string>(ref->title) : std::nullopt;
    row.version_name = v->version_number;
    row.icon_url = ref ? ref->icon_url : std::nullopt;
    // The row is written before the entry changes; a failure returns at once and leaves the later
    // items unrecorded.
    TRY(state::upsert_instance_content(state, instance_id, row));
    // Mirrors the row in memory, so check_modrinth treats the item as a Modrinth entry in this
    // same run without another scan. If the project lookup failed, the title is none and info_for
    // falls back to the file name.
    item.entry.platform = Platform::Modrinth;
    item.entry.project_id = row.project_id;
    item.entry.version_id = row.version_id;
    item.entry.title = row.title;
    item.entry.version_name = row.version_name;
  }
  return {};
}

core::Status check_modrinth(state::AppState& state, const state::Instance& instance, const std::vector<Item>& items,
                            std::vector<UpdateInfo>& out) {
  // A content type missing from this list would not be asked about.
  constexpr std::array kTypes{ContentType::Mod, ContentType::ResourcePack, ContentType::Shader, ContentType::DataPack};
  for (ContentType type : kTypes) {
    std::vector<const Item*> pairs;
    for (const auto& item : items)
      if (item.entry.project_type == type && item.entry.platform == Platform::Modrinth && item.sha1) pairs.push_back(&item);
    if (pairs.empty()) continue;

    // A filter left as none isn't applied. Mods and data packs are narrowed by loader and game
    // version, resource packs by game version only, and shaders by neither.
    std::optional<std::vector<std::string>> loaders;
    if (type == ContentType::Mod) loaders = catalogue_model::accepted_loaders(instance.loader, instance.mc_version);
    if (type == ContentType::DataPack) loaders = std::vector<std::string>{"datapack"};
    std::optional<std::vector<std::string>> game_versions;
    if (type != ContentType::Shader) game_versions = std::vector<std::string>{instance.mc_version};

    std::vector<std::string> hashes;
    hashes.reserve(pairs.size());
    for (const auto* item : pairs) hashes.push_back(*item->sha1);
    // An error here ends the whole run, including what earlier types have already added to `out`.
    auto newest = TRY(modrinth::fetch_modrinth_updates_by_hash(state, hashes, loaders, game_versions));

    // Replies are keyed by the local hash, so two identical files find the same version and each
    // gets its own update. A hash without a reply is passed over.
    for (const auto* item : pairs) {
      auto it = newest.find(*item->sha1);
      if (it == newest.end()) continue;
      const auto& v = it->second;
      if (v.file && v.file->sha1 && *v.file->sha1 == *item->sha1) continue;  // the file itself
      // Covers a local file that belongs to the recorded version but isn't the file named in the
      // reply: the hashes differ, yet the version is the same.
      if (item->entry.version_id && *item->entry.version_id == v.id) continue;
      out.push_back(info_for(item->entry, v.platform, v.project_id, v.id, v.version_number));
    }
  }
  return {};
}

core::Status check_curseforge(state::AppState& state, const state::Instance& instance, const std::vector<Item>& items,
                              std::vector<UpdateInfo>& out) {
  std::vector<const ContentEntry*> listed;
  // Unlike the Modrinth check this needs a project id instead of a hash.
  for (const auto& item : items)
    if (item.entry.platform == Platform::CurseForge && item.entry.project_id) listed.push_back(&item.entry);
  if (listed.empty()) return {};
  if (!state.config.curseforge_api_key) {
    core::log::warn(kLogTarget, "Update-Prüfung: CurseForge übersprungen, kein API-Key konfiguriert ({} Einträge)",
                    listed.size());
    return {};
  }

  // The set drops duplicate projects. Ids that don't parse as numbers are left out here and
  // skipped again in the loop below.
  std::set<uint64_t> id_set;
  for (const auto* entry : listed)
    if (auto id = curseforge::parse_curseforge_id(*entry->project_id)) id_set.insert(*id);
  auto mods = TRY(curseforge::fetch_curseforge_mods(state, std::vector<uint64_t>(id_set.begin(), id_set.end())));

  const auto accepted = catalogue_model::accepted_loaders(instance.loader, instance.mc_version);
  // Only a loader known by name can rule a file out. With just "fabric" accepted, 4 fits and 1
  // doesn't, while a file with no number or with an unlisted one such as 2 fits.
  auto loader_fits = [&](const std::optional<uint32_t>& number) {
    if (!number) return true;
    auto name = curseforge_loader_name(*number);
    if (!name) return true;
    return std::find(accepted.begin(), accepted.end(), *name) != accepted.end();
  };

  for (const auto* entry : listed) {
    auto id = curseforge::parse_curseforge_id(*entry->project_id);
    if (!id) continue;
    auto mod = mods.find(*id);
    if (mod == mods.end()) continue;
    const curseforge::FileIndex* best = nullptr;
    // Picks the highest file id among the indexes that fit: ids 10, 30 and 20 give 30. The game
    // version has to match exactly, and the loader matters for mods only.
    for (const auto& index : mod->second.latest_files_indexes) {
      if (index.game_version != instance.mc_version) continue;
      if (entry->project_type == ContentType::Mod && !loader_fits(index.mod_loader)) continue;
      if (!best || index.file_id >= best->file_id) best = &index;  // the later of equal ids
    }
    if (!best) continue;
    // Stays 0 when no version is recorded or its id is no number, so a fitting file with an id
    // above 0 is then reported. With 4500 recorded, a best id of 4500 is no update and 4501 is
    // one.
    uint64_t current = 0;
    if (entry->version_id)
      if (auto recorded = curseforge::parse_curseforge_id(*entry->version_id)) current = *recorded;
    if (best->file_id > current)
      out.push_back(info_for(*entry, Platform::CurseForge, std::to_string(mod->second.id), std::to_string(best->file_id),
                             best->filename));
  }
  return {};
}

}  // namespace

// Each path adds exactly one element, a skipped or unreadable one an empty element, so that
// callers can match results to files by index.
std::vector<std::optional<std::string>> hash_content_files_task(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::optional<std::string>> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    std::error_code ec;
    // Only regular files (links followed): a FIFO or device would block or never end.
    if (!std::filesystem::is_regular_file(path, ec)) {
      out.emplace_back();
      continue;
    }
    // A read failure is no error of the job; it leaves this one position empty.
    auto digest = core::hash::file_hex(path, core::hash::Algo::Sha1);
    out.push_back(digest ? std::optional<std::string>(std::move(*digest)) : std::nullopt);
  }
  return out;
}

core::Result<std::vector<UpdateInfo>> identify_and_check_updates(state::AppState& state, std::string_view instance_id) {
  const auto instance = TRY(state::load_instance(state, instance_id));
  auto listed = TRY(catalogue::scan_instance_content(state, instance_id));

  std::vector<Item> items;
  std::vector<fs::path> paths;
  const fs::path game_dir = state::instance_game_dir(state.data_dir, instance_id);
  for (auto& entry : listed) {
    if (entry.is_dir) continue;
    // The path has to be built before the entry is moved away on the next line. Both lists grow
    // together and folders enter neither, so hash i later belongs to item i.
    paths.push_back(game_dir / entry.path);
    items.push_back({std::move(entry), std::nullopt});
  }

  auto hashes = TRY(hash_off_thread(std::move(paths)));
  std::vector<std::string> known;
  // `known` leaves out files without a hash, so its positions don't match those of `items`;
  // replies are therefore looked up by hash, not by index.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].sha1 = std::move(hashes[i]);
    if (items[i].sha1) known.push_back(*items[i].sha1);
  }

  modrinth::VersionsByHash identified;
  if (!known.empty()) {
    auto found = modrinth::fetch_modrinth_versions_by_hash(state, known);
    // On failure `identified` stays empty and record_identified has nothing to do, but entries
    // that already have a platform are still checked for updates.
    if (found) {
      identified = std::move(*found);
    } else {
      core::log::warn(kLogTarget, "Update-Prüfung: Modrinth-Dateierkennung fehlgeschlagen, nichts erkannt: {}",
                      found.error().display());
    }
  }
  TRY(record_identified(state, instance_id, items, identified));

  std::vector<UpdateInfo> updates;
  TRY(check_modrinth(state, instance, items, updates));
  TRY(check_curseforge(state, instance, items, updates));
  return updates;
}

}  // namespace qt::content
