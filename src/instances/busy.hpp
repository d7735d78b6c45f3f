#pragma once
// The busy guard: which instances run or are being installed, each with the
// stop signal of its work. The busy lock is held for one lookup, insertion or
// removal at a time, never across a wait and never with the database lock.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "state/app_state.hpp"

namespace qt::instances {

inline constexpr std::string_view kBusyText = "Die Instanz läuft gerade oder wird installiert.";

// Stores the signal under the id; returns the signal stored before, if any.
// The caller holds the busy lock.
std::shared_ptr<runtime::StopSignal> busy_map_insert(state::BusyMap& map, std::string_view id, std::shared_ptr<runtime::StopSignal> signal);
// Removes the id; returns its signal, or nullptr when it was not a key.
// The caller holds the busy lock.
std::shared_ptr<runtime::StopSignal> busy_map_remove(state::BusyMap& map, std::string_view id);

// Launch "Die Instanz läuft gerade oder wird installiert." when the id is busy.
core::Status ensure_not_busy(state::AppState& state, std::string_view id);

// The busy mark of accepted work. It ends the work when it goes out of scope,
// whichever way the work ends; release() hands that duty to whoever outlives
// the scope (the game watcher), which calls end_work itself.
class [[nodiscard]] WorkMark {
 public:
  WorkMark(state::AppState& state, std::string id, std::shared_ptr<runtime::StopSignal> signal);
  WorkMark(WorkMark&& other) noexcept;
  WorkMark& operator=(WorkMark&& other) noexcept;
  WorkMark(const WorkMark&) = delete;
  WorkMark& operator=(const WorkMark&) = delete;
  ~WorkMark();

  const std::string& id() const { return id_; }
  // The stop signal stored under the id; null once ended or released.
  const std::shared_ptr<runtime::StopSignal>& signal() const { return signal_; }
  // Ends the work now; later calls and the destructor do nothing. A mark
  // that is no longer this one's (ended by hand meanwhile) stays.
  void end();
  // Gives up ending the work and returns the signal.
  std::shared_ptr<runtime::StopSignal> release();

 private:
  state::AppState* state_;
  std::string id_;
  std::shared_ptr<runtime::StopSignal> signal_;
};

// Accepting work: under one hold of the busy lock, refuses a busy id with the
// Launch error `refusal`, else marks it with a new signal and returns the mark.
core::Result<WorkMark> accept_work(state::AppState& state, std::string_view id, std::string_view refusal);
// Ending work whose mark was released: clears the mark.
void end_work(state::AppState& state, std::string_view id);

// instance_kill: signals the entry's stop signal, or Launch "Die Instanz läuft nicht.".
core::Status instance_kill(state::AppState& state, std::string_view id);
// instance_busy: the busy ids, in the map's own order.
std::vector<std::string> busy_instance_ids(state::AppState& state);

// Install "Bitte wähle eine Welt für das Datapack.".
core::AppError world_required_error();

}  // namespace qt::instances
