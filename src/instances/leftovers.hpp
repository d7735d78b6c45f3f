#pragma once
// What a run that was killed mid-work leaves behind, removed at the next
// start-up: instances whose making never finished (kUnfinishedMarker),
// import folders in the cache, and our own temporary files.
//
// Only our own things go: temporary files by the exact form of our temporary
// names ("<name>.<tmp|part|archive|stage>-<16 hex digits>",
// core::files::temp_beside), and only in the folders our downloads, installs
// and imports write into. A user's file of a similar name, or anywhere else,
// stays. The game folders of instances are looked at only where content is
// placed (the folder itself, mods, resourcepacks, shaderpacks, config and
// each world's datapacks, one level each), never walked through.
//
// Nothing is swept while another copy of the application uses the same data
// folder (its work in progress would look the same): every copy holds a
// shared lock on the data folder's run lock for as long as it lives, and
// the sweep runs only when it could take that lock alone.

#include <cstddef>
#include <string_view>

#include "state/app_state.hpp"

namespace qt::instances {

// The lock file in the data folder that every running copy holds.
inline constexpr std::string_view kRunLockName = ".running.lock";

// Whether a file or folder name has the form of one of our temporary names.
bool is_temporary_name(std::string_view name);

struct SweepReport {
  bool swept = false;  // false: another copy runs (or the lock could not be had)
  size_t instances = 0;
  size_t folders = 0;
  size_t files = 0;
};

// Takes this process's hold on the run lock (kept until the process ends)
// and, when no other copy holds it, removes the leftovers. Never fails: what
// cannot be removed stays and is logged. At most kSweepEntryBudget entries
// are looked at.
SweepReport sweep_leftovers(state::AppState& state);

inline constexpr size_t kSweepEntryBudget = 500000;

}  // namespace qt::instances
