/*
 * Sweeps the remains of a killed run out of the data folder while this process holds the run lock
 * alone. sweep_leftovers gets the lock's descriptor, tries for the exclusive lock without waiting,
 * and on success lets one Sweeper go through the instances, cache, meta and java folders in that
 * order. Its walks all go through each_entry, so they draw on one entry budget, and what they
 * remove is counted in one report. Afterwards the lock is turned into a shared one, which keeps
 * other copies from sweeping.
 */
#include "instances/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "instances/import.hpp"
#include "instances/records.hpp"

namespace qt::instances {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "quarrytide_lib::instances";
// Means no depth limit: temp_files hands this value down unchanged instead of counting it down.
constexpr size_t kAllLevels = std::numeric_limits<size_t>::max();

bool is_lower_hex(std::string_view s, size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "import-" and an instance id: an import's unpacking folder.
bool is_import_folder_name(std::string_view name) {
  // The prefix is tested first, so the substr start can't lie beyond the end of the name.
  return name.starts_with(kImportFolderPrefix) && is_lower_hex(name.substr(kImportFolderPrefix.size()), 32);
}

// "shared-<instance id>.zip": a shared package's configuration being unpacked.
bool is_shared_archive_name(std::string_view name) {
  constexpr std::string_view prefix = "shared-", suffix = ".zip";
  // No name can overlap prefix and suffix, so the subtraction can't wrap. A 43-character name
  // leaves 43 - 7 - 4 = 32 digits to check.
  return name.starts_with(prefix) && name.ends_with(suffix) &&
         is_lower_hex(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), 32);
}

// "<major>.tmp": a Java runtime being unpacked.
bool is_java_staging_name(std::string_view name) {
  // "21.tmp" leaves "21" and matches; ".tmp" alone leaves an empty text, which is_all_digits
  // refuses.
  return name.ends_with(".tmp") && is_all_digits(name.substr(0, name.size() - 4));
}

// Each process holds one descriptor of a data folder's run lock, from its
// first sweep to its end; a second state over the same folder reuses it.
int run_lock_fd(const fs::path& data_dir) {
  static std::mutex m;
  static std::map<std::string, int> held;
  std::lock_guard lock(m);
  auto key = data_dir.lexically_normal().string();
  // flock locks belong to the open file description, so a second open of the same file would
  // compete with this process's own lock.
  if (auto it = held.find(key); it != held.end()) return it->second;
  // O_CLOEXEC keeps the descriptor out of programs started with exec, which could otherwise hold
  // the lock after this process has ended.
  int fd = ::open((data_dir / kRunLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // A failed open is not remembered, so the next call tries again.
  if (fd >= 0) held.emplace(key, fd);
  return fd;
}

class Sweeper {
 public:
  explicit Sweeper(state::AppState& state) : state_(state) {}

  void run() {
    const auto& data = state_.data_dir;
    instances(data / "instances");
    cache(data / "cache");
    temp_files(data / "meta", kAllLevels);
    java(data / "java");
  }

  SweepReport report;

 private:
  // The entries of a real folder (a link to one is not entered), within the budget.
  template <class F>
  void each_entry(const fs::path& dir, F&& visit) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // The budget spans nested walks too: once it is used up, the enclosing loops stop at their
      // next entry as well.
      if (budget_ == 0) return;
      --budget_;
      std::error_code type_ec;
      auto type = it->symlink_status(type_ec).type();
      if (type_ec) continue;
      visit(it->path(), it->path().filename().string(), type);
    }
  }

  // Removes a file or a whole folder and counts it as one. For a link, remove_all takes the link
  // and leaves its target. A failure is logged, not counted, and the sweep goes on.
  void remove(const fs::path& p, size_t& counter) {
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) {
      core::log::warn(kLog, "Überrest konnte nicht entfernt werden: {}: {}", p.string(), ec.message());
      return;
    }
    ++counter;
  }

  // Our temporary files in `dir`, and in its folders down to `levels` more.
  void temp_files(const fs::path& dir, size_t levels) {
    each_entry(dir, [&](const fs::path& p, const std::string& name, fs::file_type type) {
      if (type == fs::file_type::directory) {
        // A folder is only entered here, never removed, even if its own name has the temporary
        // form. With levels 0 just the files directly in dir are looked at.
        if (levels > 0) temp_files(p, levels == kAllLevels ? kAllLevels : levels - 1);
      } else if ((type == fs::file_type::regular || type == fs::file_type::symlink) && is_temporary_name(name)) {
        remove(p, report.files);
      }
    });
  }

  void instances(const fs::path& root) {
    each_entry(root, [&](const fs::path& dir, const std::string& id, fs::file_type type) {
      if (type != fs::file_type::directory || !core::paths::is_portable_name(id)) return;
      // Goes through delete_instance so that the database row disappears with the folder. If that
      // fails, the instance is left alone until a later sweep.
      if (is_unfinished(state_.data_dir, id)) {
        if (auto gone = delete_instance(state_, id); !gone)
          core::log::warn(kLog, "Unfertige Instanz {} konnte nicht entfernt werden: {}", id, gone.error().display());
        else
          ++report.instances;
        return;
      }
      temp_files(dir, 0);
      const auto game = dir / "minecraft";
      temp_files(game, 0);
      for (const char* sub : {"mods", "resourcepacks", "shaderpacks", "config"}) temp_files(game / sub, 0);
      // The worlds are listed only to reach their datapacks folders; nothing else inside a world
      // is examined.
      each_entry(game / "saves", [&](const fs::path& world, const std::string&, fs::file_type t) {
        if (t == fs::file_type::directory) temp_files(world / "datapacks", 0);
      });
    });
  }

  void cache(const fs::path& root) {
    // Import folders go first, so the deep walk below doesn't spend budget on their contents.
    each_entry(root, [&](const fs::path& p, const std::string& name, fs::file_type type) {
      if (type == fs::file_type::directory && is_import_folder_name(name))
        remove(p, report.folders);
      else if (type == fs::file_type::regular && is_shared_archive_name(name))
        remove(p, report.files);
    });
    temp_files(root, kAllLevels);
  }

  void java(const fs::path& root) {
    each_entry(root, [&](const fs::path& p, const std::string& name, fs::file_type type) {
      if (type == fs::file_type::directory && is_java_staging_name(name)) remove(p, report.folders);
    });
    // Level 0 keeps the walk out of the unpacked runtimes.
    temp_files(root, 0);
  }

  state::AppState& state_;
  size_t budget_ = kSweepEntryBudget;
};

}  // namespace

// Splits at the last dash, so the name before it may hold dashes itself.
// "a-b.jar.part-0123456789abcdef" gives 16 hex digits and the head "a-b.jar.part", which ends in
// ".part" and is longer than it. ".part-0123456789abcdef" is refused, because nothing stands
// before the kind.
bool is_temporary_name(std::string_view name) {
  auto dash = name.rfind('-');
  if (dash == std::string_view::npos || !is_lower_hex(name.substr(dash + 1), 16)) return false;
  auto head = name.substr(0, dash);
  for (std::string_view kind : {".tmp", ".part", ".archive", ".stage"})
    if (head.size() > kind.size() && head.ends_with(kind)) return true;
  return false;
}

SweepReport sweep_leftovers(state::AppState& state) {
  SweepReport out;
  int fd = run_lock_fd(state.data_dir);
  if (fd < 0) {
    core::log::warn(kLog, "Sperrdatei nicht nutzbar, Überreste bleiben: {}", std::strerror(errno));
    return out;
  }
  // LOCK_NB makes start-up skip the sweep instead of waiting when another copy holds the lock;
  // swept then stays false.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    Sweeper sweeper(state);
    sweeper.run();
    out = sweeper.report;
    out.swept = true;
    if (out.instances + out.folders + out.files > 0)
      core::log::info(kLog, "Überreste eines früheren Laufs entfernt: {} unfertige Instanzen, {} Ordner, {} Dateien",
                      out.instances, out.folders, out.files);
  }
  // From here on this copy only says that it runs.
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  // The shared request waits while another copy sweeps under its exclusive lock, so this copy
  // starts no work in the middle of that sweep.
  return out;
}

}  // namespace qt::instances
