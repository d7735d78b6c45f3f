/*
 * Records what an installation reports so that a test can read it back afterwards. Events go into
 * a list under a mutex, and the readers derive progress steps and stage order from copies of it.
 * Log records go through the process-wide logger into a file that is read afresh on each query.
 * The remaining helpers create the state and list a folder tree for comparison.
 */
#pragma once
// Shared pieces of the installation tests: an event sink that records, a log
// captured to a file, and an application state in a temporary home.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.hpp"
#include "runtime/events.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

struct Progress {
  std::string stage;
  uint64_t done = 0;
  uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};

// Lets a failed gtest comparison print the values instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Progress& p) {
  return os << "(" << p.stage << ", " << p.done << ", " << p.total << ")";
}

class RecordingSink final : public runtime::EventSink {
 public:
  void emit(std::string_view event, core::json::ordered payload) override {
    std::lock_guard lock(m_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  std::vector<Progress> progress() const {
    std::lock_guard lock(m_);
    std::vector<Progress> out;
    for (const auto& [name, p] : events_)
      if (name == "install-progress") out.push_back({p["stage"], p["done"], p["total"]});
    return out;
  }
  // Collapses only adjacent repeats: stages a, a, b, a give a, b, a. It takes no lock itself,
  // because progress() locks the same non-recursive mutex.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& p : progress())
      if (out.empty() || out.back() != p.stage) out.push_back(p.stage);
    return out;
  }
  // Returns a copy, so a caller can iterate while emit() keeps appending.
  std::vector<std::pair<std::string, core::json::ordered>> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(m_);
    events_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, core::json::ordered>> events_;
};

// Log records of this process, written to a file of the temporary home.
class LogCapture {
 public:
  explicit LogCapture(const std::filesystem::path& dir) : file_(dir / "capture.log") {
    core::log::init({.to_stdout = false, .to_stderr = false, .file = file_, .file_limit = 50'000'000});
  }
  // Logging is global to the process, so this drops the file target; it does not restore the
  // settings that were in force before the capture.
  ~LogCapture() { core::log::init({.to_stdout = false, .to_stderr = false}); }
  std::string text() const { return read_file(file_); }
  // Lines containing every given piece.
  std::vector<std::string> lines_with(const std::vector<std::string>& pieces) const {
    std::vector<std::string> out;
    std::string t = text();
    size_t start = 0;
    while (start < t.size()) {
      size_t end = t.find('\n', start);
      // A last line without a newline still counts: for "a\nb" the second pass gets end = 3, then
      // start = 4 ends the loop.
      if (end == std::string::npos) end = t.size();
      std::string line = t.substr(start, end - start);
      // With no pieces given, every line matches.
      bool all = true;
      for (const auto& p : pieces) all = all && line.find(p) != std::string::npos;
      if (all) out.push_back(line);
      start = end + 1;
    }
    return out;
  }

 private:
  std::filesystem::path file_;
};

inline std::unique_ptr<state::AppState> make_state(const TempHome& home) {
  auto s = state::AppState::create(home.data_dir(), home.config_dir());
  if (!s) throw std::runtime_error(s.error().display());
  return std::move(*s);
}

// Every file below a folder, relative, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing root gives an empty list, and an error midway ends the walk with what was found so
  // far. Folders are listed too, with a trailing "/"; links to folders get none and are not
  // followed.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path().lexically_relative(root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qt::test
