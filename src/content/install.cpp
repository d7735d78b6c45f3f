/*
 * Turns one install request into files in a target folder and, for instances, content rows. A run
 * first settles the target, then works through a queue that starts with the requested project and
 * grows by required dependencies. Resolving an entry touches no content file: it adds a download
 * job, a withheld file, an external link or a warning to the run's state. Once the queue is empty
 * the jobs are fetched, renamed into place and recorded, and the withheld files are registered
 * last, after the file step has succeeded.
 */
#include "content/install.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "catalogue/installed.hpp"
#include "catalogue/placing.hpp"
#include "catalogue/project_ref.hpp"
#include "catalogue/versions.hpp"
#include "content/blocked.hpp"
#include "content/installed_files.hpp"
#include "core/files.hpp"
#include "core/hash.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "download/download.hpp"
#include "download/keyed_lock.hpp"
#include "download/progress.hpp"
#include "instances/busy.hpp"
#include "net/http.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

namespace fs = std::filesystem;

std::optional<std::string> checked_file_url(const state::Endpoints& endpoints, std::string_view url) {
  constexpr std::string_view kSecure = "https://";
  constexpr std::string_view kPlain = "http://";
  auto has_scheme = [&](std::string_view scheme) {
    return url.size() > scheme.size() && core::strings::ascii_iequal(url.substr(0, scheme.size()), scheme);
  };
  if (has_scheme(kSecure)) return std::string(url);
  if (has_scheme(kPlain)) return endpoints.upgrade_insecure(std::string(url));
  return std::nullopt;
}

namespace {

using Key = std::pair<state::Platform, std::string>;

// Where one run puts its files.
struct Place {
  fs::path folder;                         // absolute target folder
  std::string relative;                    // instance targets: "mods", "saves/<world>/datapacks", ...
  std::string label;                       // the instance's name, or the folder as requested
  std::optional<std::string> instance_id;  // instance targets only
  fs::path game_dir;                       // instance targets only
  // Stays empty for a folder target, so versions are then listed without a game version or loader
  // to match.
  catalogue_model::VersionFilter filter;
};

// One file to download, with the row it gets once in place.
struct Job {
  download::DownloadJob download;
  // None for a folder target, which keeps no rows.
  std::optional<state::InstalledContent> row;
};

core::AppError invalid_file_name(std::string_view text) {
  return core::AppError::install(fmt::format("Ungültiger Dateiname: {}", text));
}

core::Result<std::string_view> relative_folder(state::ContentType type) {
  switch (type) {
    case state::ContentType::Mod:
      return std::string_view("mods");
    case state::ContentType::Shader:
      return std::string_view("shaderpacks");
    case state::ContentType::ResourcePack:
      return std::string_view("resourcepacks");
    case state::ContentType::DataPack:
      return std::string_view("saves");  // completed with the world below
    case state::ContentType::Modpack:
      return core::fail(core::AppError::install("Modpack können nicht in eine Instanz installiert werden."));
    case state::ContentType::Plugin:
      return core::fail(core::AppError::install("Plugin können nicht in eine Instanz installiert werden."));
  }
  // Reached only by a value that matches none of the cases above.
  return std::string_view("mods");
}

bool is_folder(const fs::path& p) {
  // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
  // examined counts as none.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder must already exist. Leaving instance_id unset is what later turns off the snapshot,
// the placing marks and the rows.
core::Result<Place> prepare_folder_target(const Target::Folder& target) {
  Place place;
  place.folder = fs::path(target.path);
  if (target.path.empty() || !is_folder(place.folder))
    return core::fail(core::AppError::install(fmt::format("Ordner nicht gefunden: {}", target.path)));
  place.label = target.path;
  return place;
}

core::Result<Place> prepare_instance_target(state::AppState& state, const Target::Instance& target,
                                            state::ContentType type, bool check_busy) {
  // The id becomes part of a path below, so its form is checked before anything is loaded or built
  // from it.
  if (!core::paths::is_portable_name(target.instance_id))
    return core::fail(core::AppError::not_found("Instanz nicht gefunden."));
  auto instance = TRY(state::load_instance(state, target.instance_id));
  if (check_busy) TRY(instances::ensure_not_busy(state, instance.id));
  if (type == state::ContentType::Mod && instance.loader == state::Loader::Vanilla)
    return core::fail(core::AppError::install(
        "Vanilla-Instanzen können keine Mods laden. Wähle eine Instanz mit Fabric, Quilt, Forge oder NeoForge."));
  Place place;
  place.relative = std::string(TRY(relative_folder(type)));
  place.game_dir = state::instance_game_dir(state.data_dir, instance.id);
  if (type == state::ContentType::DataPack) {
    // A data pack belongs to one world, so a missing or blank world name is refused before any
    // path is built.
    if (!target.world || core::utf8::trim(*target.world).empty()) return core::fail(instances::world_required_error());
    // The world is a folder on this machine: a backslash is part of its name.
    auto world = TRY(catalogue::checked_local_file_name(*target.world));
    // The world has to exist beforehand: the target folder is created later with its parents,
    // which would otherwise make a new, empty world folder out of a mistyped name.
    if (!is_folder(place.game_dir / "saves" / world))
      return core::fail(core::AppError::install(fmt::format("Welt \"{}\" nicht gefunden.", world)));
    // Replaces the bare "saves" from above: world "Insel" gives "saves/Insel/datapacks".
    place.relative = fmt::format("saves/{}/datapacks", world);
  }
  place.folder = place.game_dir / fs::path(place.relative);
  place.label = instance.name;
  place.instance_id = instance.id;
  place.filter.game_version = instance.mc_version;
  place.filter.loader = instance.loader;
  return place;
}

// Words the filter for the "no matching version" message. The loader is mentioned only next to a
// game version and only if it is not Vanilla: 1.20.1 with Vanilla gives "Minecraft 1.20.1", and no
// game version gives "diese Auswahl".
std::string selection_text(const catalogue_model::VersionFilter& filter) {
  if (!filter.game_version) return "diese Auswahl";
  if (filter.loader && *filter.loader != state::Loader::Vanilla)
    return fmt::format("Minecraft {} mit {}", *filter.game_version, state::name_of(*filter.loader));
  return fmt::format("Minecraft {}", *filter.game_version);
}

// The row's file (or its ".disabled" twin) lies in the game directory.
bool row_file_present(const fs::path& game_dir, const state::InstalledContent& row) {
  auto file = core::paths::join_relative_path(game_dir, row.path);
  // A stored path that cannot be joined counts as absent, so its row does not hold back a
  // dependency.
  if (!file) return false;
  return core::files::entry_exists(*file) || core::files::entry_exists(fs::path(file->string() + ".disabled"));
}

// A present destination is kept when it has the expected size and, when a
// digest is known, the expected SHA-1 (read streamed).
bool destination_holds(const download::DownloadJob& job) {
  if (!download::download_target_acceptable(job)) return false;
  // Without a known SHA-1 the check above decides alone.
  if (!job.sha1) return true;
  auto digest = core::hash::file_hex(job.path, core::hash::Algo::Sha1);
  // A file whose digest cannot be computed does not count as held, so it is fetched again.
  return digest && download::digest_matches(*job.sha1, *digest);
}

// The hidden name a download is staged under in the target folder: the scan
// of installed content skips names beginning with ".", and each job has a
// name of its own.
fs::path staging_path(const fs::path& destination) {
  // Staging beside the destination keeps the later rename within one folder. For "mods/a.jar" the
  // temporary name is derived from "mods/.a.jar".
  return core::files::temp_beside(destination.parent_path() / ("." + destination.filename().string()), "stage");
}

download::KeyedLocks& project_locks() {
  // One table for the whole process, created on first use; separate runs can wait for each other
  // only because they share it.
  static download::KeyedLocks locks;
  return locks;
}

void remove_quietly(const fs::path& p) {
  // The error code overload keeps a missing file or a failed removal from throwing during cleanup.
  std::error_code ec;
  fs::remove(p, ec);
}

// Holds the state of a single run. The request is kept by reference and must outlive the engine,
// and run() is meant for one call, since it moves the result out and leaves the queue and sets
// used up.
class Engine {
 public:
  Engine(runtime::AppHandle& app, const InstallRequest& request) : app_(app), state_(app.state), request_(request) {}

  core::Result<InstallResult> run(bool check_busy) {
    TRY(set_up_target(check_busy));
    // The first entry is not marked as a dependency, so a project that is already installed is
    // still processed when it is requested directly.
    queue_.push_back({request_.project_id, request_.version_id, false, request_.platform});
    while (!queue_.empty()) {
      // The entry is moved out before the pop because the pop destroys the front element, and
      // resolve() appends to the same queue while it still reads the entry.
      QueuedProject entry = std::move(queue_.front());
      queue_.pop_front();
      TRY(resolve(entry));
    }
    TRY(place_files());
    register_blocked();
    result_.blocked = blocked_.size();
    return std::move(result_);
  }

 private:
  core::Status set_up_target(bool check_busy) {
    if (const auto* folder = std::get_if<Target::Folder>(&request_.target.value)) {
      place_ = TRY(prepare_folder_target(*folder));
    } else {
      const auto& instance = std::get<Target::Instance>(request_.target.value);
      place_ = TRY(prepare_instance_target(state_, instance, request_.project_type, check_busy));
    }
    // A content folder may not exist yet, and both the staged downloads and the renames need it.
    TRY(core::files::create_dirs(place_.folder));
    if (place_.instance_id) {
      snapshot_ = TRY(state::list_instance_content(state_, *place_.instance_id));
      // A row whose file is gone does not make its project present.
      for (const auto& [path, row] : snapshot_)
        if (row.platform && row.project_id && row_file_present(place_.game_dir, row))
          installed_keys_.insert({*row.platform, *row.project_id});
    }
    return {};
  }

  // Returns an empty optional when no version fits, which resolve() judges differently for the
  // requested project and for a dependency. A fixed version id is fetched directly, without
  // applying the target's filter.
  core::Result<std::optional<catalogue_model::ContentVersion>> choose_version(const QueuedProject& entry) {
    if (entry.version_id)
      return std::optional(TRY(catalogue::fetch_project_version(state_, entry.platform, entry.project_id, *entry.version_id)));
    auto versions = TRY(catalogue::list_project_versions(state_, entry.platform, entry.project_id, request_.project_type,
                                                         place_.filter));
    auto picked = catalogue_model::pick_newest_release(std::move(versions));
    const bool packs = request_.project_type == state::ContentType::Shader ||
                       request_.project_type == state::ContentType::ResourcePack;
    // Shaders and resource packs get a second try without the game version. In a 1.20.1 instance,
    // a pack listed only for 1.20 finds nothing at first and is then picked from the looser list;
    // a mod in the same position stays without a match.
    if (!picked && packs && place_.filter.game_version) {
      catalogue_model::VersionFilter loose{std::nullopt, place_.filter.loader};
      auto any = TRY(catalogue::list_project_versions(state_, entry.platform, entry.project_id, request_.project_type, loose));
      picked = catalogue_model::pick_newest_release(std::move(any));
    }
    return picked;
  }

  // Decides what becomes of one queue entry and queues its required dependencies. An error
  // returned here ends the whole run before any download starts.
  core::Status resolve(const QueuedProject& entry) {
    Key key{entry.platform, entry.project_id};
    // Marked before any work, so a circle such as A needs B needs A ends when A comes up again.
    // The first entry for a project wins; a later one asking for another version is dropped.
    if (!visited_.insert(key).second) return {};
    // Only dependencies are skipped when present; the requested project goes on, which is how it
    // gets replaced by another version.
    if (entry.dependency && installed_keys_.contains(key)) return {};

    auto version = TRY(choose_version(entry));
    // Deliberately without TRY: if these details cannot be fetched, the run goes on with the
    // project id as title, no icon and no project page.
    auto ref = catalogue::fetch_project_ref(state_, entry.platform, entry.project_id);
    const std::string title = ref ? ref->title : entry.project_id;

    if (!version) {
      auto message = fmt::format("Keine passende Version von \"{}\" für {}.", title, selection_text(place_.filter));
      // Fatal for the requested project, but only a warning for a dependency, so the rest can
      // still be installed.
      if (!entry.dependency) return core::fail(core::AppError::install(message));
      result_.warnings.push_back(fmt::format("Abhängigkeit übersprungen: {}", message));
      return {};
    }
    if (!version->file) {
      // Returning here also leaves out this version's dependencies.
      result_.warnings.push_back(fmt::format("\"{}\" {} hat keine Datei.", title, version->name));
      return {};
    }
    const auto& file = *version->file;
    const std::string file_name = TRY(catalogue::checked_file_name(file.file_name));
    // A name beginning with "." would land where the content list never shows it.
    if (!core::paths::is_plain_component(file_name) || file_name.starts_with('.'))
      return core::fail(invalid_file_name(file.file_name));
    const fs::path destination = place_.folder / file_name;

    std::optional<state::InstalledContent> row;
    if (place_.instance_id) {
      state::InstalledContent r;
      // Relative to the game directory, for example "mods/a.jar"; this path identifies the row
      // when older content is compared later.
      r.path = fmt::format("{}/{}", place_.relative, file_name);
      r.project_type = request_.project_type;
      r.platform = entry.platform;
      r.project_id = entry.project_id;
      r.version_id = version->id;
      r.title = title;
      r.version_name = version->version_number;
      if (ref) r.icon_url = ref->icon_url;
      row = std::move(r);
    }

    // One file per destination: a second project that names the same file
    // finds it claimed and adds nothing to fetch.
    const bool claimed = !destinations_.insert(file_name).second;
    if (file.url) {
      // The address is checked even when the destination is already claimed, so an unusable one
      // ends the run in either case.
      auto url = checked_file_url(state_.endpoints, *file.url);
      if (!url) return core::fail(core::AppError::install(fmt::format("Ungültige Download-Adresse: {}", *file.url)));
      if (!claimed) {
        download::DownloadJob job;
        job.url = std::move(*url);
        job.path = destination;
        // A size of 0 is taken as unknown and left unset, so it is not passed on as an expected
        // size.
        if (file.size != 0) job.size = file.size;
        job.sha1 = file.sha1;
        job.sha256 = file.sha256;
        jobs_.push_back({std::move(job), std::move(row)});
      }
    } else if (entry.platform == state::Platform::CurseForge) {
      if (!claimed) {
        BlockedFile blocked;
        blocked.file_id = version->id;
        blocked.project_id = entry.project_id;
        blocked.title = title;
        blocked.file_name = file_name;
        blocked.sha1 = file.sha1;
        blocked.page_url = file.external_url ? *file.external_url : (ref ? ref->url : std::string());
        blocked.destination = destination;
        blocked.row = std::move(row);
        if (file.size != 0) blocked.size = file.size;
        blocked_.push_back(std::move(blocked));
      }
    } else {
      destinations_.erase(file_name);
      result_.external.push_back({title, file.external_url ? *file.external_url : (ref ? ref->url : std::string())});
      // The project is reported as a link only: it is not listed as installed and its dependencies
      // are not queued.
      return {};
    }

    // Withheld files and files whose name was already claimed are listed here too, so this list
    // can be longer than the list of jobs.
    result_.installed.push_back({title, version->version_number, file_name, entry.dependency});

    for (const auto& dep : version->dependencies) {
      if (dep.kind != catalogue_model::DependencyKind::Required) continue;
      // A dependency without a project id cannot be looked up, and those of Hangar projects are
      // not followed; both are named in a warning instead.
      if (dep.project_id && entry.platform != state::Platform::Hangar) {
        // Dependencies go to the back of the queue and inherit the platform, since a project id
        // has meaning only there.
        queue_.push_back({*dep.project_id, dep.version_id, true, entry.platform});
      } else {
        result_.warnings.push_back(
            fmt::format("\"{}\" benötigt außerdem: {}", title, dep.name ? *dep.name : dep.project_id.value_or("")));
      }
    }
    return {};
  }

  // The file step: fetch what is missing under hidden names, then rename
  // everything into place, remove what the new files replace and write the
  // rows. While it runs, the rows' paths are marked as being placed, so a
  // scan in between keeps their rows.
  core::Status place_files() {
    // The marks live until this function returns, so they cover the writing of the rows as well as
    // the download and the renames.
    std::vector<std::unique_ptr<catalogue::PlacingMark>> marks;
    if (place_.instance_id)
      for (const auto& job : jobs_)
        if (job.row) marks.push_back(std::make_unique<catalogue::PlacingMark>(state_, *place_.instance_id, job.row->path));

    struct Staged {
      fs::path staging, destination;
      size_t job;  // index into jobs_
    };
    std::vector<Staged> staged;
    std::vector<bool> in_place(jobs_.size(), true);  // a destination that holds its file already counts
    std::vector<download::DownloadJob> fetch;
    for (size_t i = 0; i < jobs_.size(); ++i) {
      const auto& job = jobs_[i];
      if (destination_holds(job.download)) continue;
      download::DownloadJob staged_job = job.download;
      staged_job.path = staging_path(job.download.path);
      // The job index is kept because `staged` can be shorter than `jobs_`: if the second of three
      // jobs is already in place, the staged entries refer to jobs 0 and 2.
      staged.push_back({staged_job.path, job.download.path, i});
      in_place[i] = false;
      fetch.push_back(std::move(staged_job));
    }
    auto drop_staged = [&](size_t from) {
      for (size_t i = from; i < staged.size(); ++i) remove_quietly(staged[i].staging);
    };

    download::ProgressReporter reporter(app_.events, place_.instance_id ? *place_.instance_id : std::string("downloads"));
    if (auto r = download::download_all(*state_.http, reporter, kContentDownloadStage, std::move(fetch)); !r) {
      // Nothing has been renamed yet, so all staging names are dropped; those whose download never
      // began are simply absent.
      drop_staged(0);
      return r;
    }
    for (size_t i = 0; i < staged.size(); ++i) {
      // On POSIX systems rename replaces an existing file in one step, so a destination with
      // outdated content needs no removal first.
      if (std::rename(staged[i].staging.c_str(), staged[i].destination.c_str()) != 0) {
        // errno is read at once, because the cleanup below makes calls that can overwrite it.
        auto err = core::io_error_from_errno(errno);
        // Entries before i have already been renamed. If the second of three fails, i is 1: the
        // staging files 1 and 2 go, while the first file stays and is recorded.
        drop_staged(i);
        // What is in place by now gets its rows all the same.
        TRY(record_rows(in_place));
        return core::fail(std::move(err));
      }
      in_place[staged[i].job] = true;
    }
    return record_rows(in_place);
  }

  // The rows of the files in place (`in_place`, by job), after removing what
  // they replace.
  core::Status record_rows(const std::vector<bool>& in_place) {
    if (!place_.instance_id) return {};
    // The snapshot less the paths placed now: a file just put in place is
    // never taken for an older one.
    state::ContentMap older = snapshot_;
    for (const auto& job : jobs_)
      if (job.row) older.erase(job.row->path);
    for (size_t i = 0; i < jobs_.size(); ++i)
      if (in_place[i] && jobs_[i].row) TRY(remove_replaced_content(state_, *place_.instance_id, older, *jobs_[i].row));
    for (size_t i = 0; i < jobs_.size(); ++i)
      if (in_place[i] && jobs_[i].row) TRY(state::upsert_instance_content(state_, *place_.instance_id, *jobs_[i].row));
    return {};
  }

  void register_blocked() {
    if (blocked_.empty()) return;
    BlockedBatch batch;
    if (place_.instance_id) {
      // Batches for an instance share the instance's id, while each folder run gets a fresh one: a
      // UUID without its dashes.
      batch.id = *place_.instance_id;
      batch.instance_id = place_.instance_id;
    } else {
      std::string id = core::random::uuid_v4();
      std::erase(id, '-');
      batch.id = std::move(id);
    }
    batch.title = place_.label;
    // Copied rather than moved, because run() still counts `blocked_` afterwards.
    batch.files = blocked_;
    register_blocked_batch(app_, std::move(batch));
  }

  runtime::AppHandle& app_;
  state::AppState& state_;
  const InstallRequest& request_;
  Place place_;
  // The rows as they were when the run began; record_rows() works out from them which files are
  // older.
  state::ContentMap snapshot_;
  // Projects present before the run; `visited_` holds those met during it, whatever became of
  // them.
  std::set<Key> installed_keys_;
  std::set<Key> visited_;
  std::deque<QueuedProject> queue_;
  // Plain file names are enough here, since a run writes into a single folder.
  std::set<std::string> destinations_;
  std::vector<Job> jobs_;
  std::vector<BlockedFile> blocked_;
  InstallResult result_;
};

}  // namespace

core::Result<InstallResult> install_content(runtime::AppHandle& app, const InstallRequest& request, bool check_busy) {
  // Two runs for one project of one instance go one after the other: the
  // second then finds the first one's file and row, and replaces them.
  std::optional<download::KeyedLocks::Guard> one_at_a_time;
  if (const auto* target = std::get_if<Target::Instance>(&request.target.value))
    one_at_a_time.emplace(project_locks().lock(
        fmt::format("{}/{}/{}", target->instance_id, state::name_of(request.platform), request.project_id)));
  Engine engine(app, request);
  return engine.run(check_busy);
}

}  // namespace qt::content
