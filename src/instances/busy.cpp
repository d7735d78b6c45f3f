/*
 * Keeps the map of busy instances, where a key means that work is under way and its value is the
 * signal that stops it. accept_work adds an entry and returns a WorkMark, whose end or destructor
 * removes it again. After release, end_work has to do that instead. The functions that take the
 * application state lock the map themselves, while the two map helpers expect the lock to be held.
 */
#include "instances/busy.hpp"

namespace qt::instances {

std::shared_ptr<runtime::StopSignal> busy_map_insert(state::BusyMap& map, std::string_view id, std::shared_ptr<runtime::StopSignal> signal) {
  // operator[] creates an empty slot for a new id, so the returned signal is null in that case.
  auto& slot = map[std::string(id)];
  auto before = std::move(slot);
  slot = std::move(signal);
  return before;
}

std::shared_ptr<runtime::StopSignal> busy_map_remove(state::BusyMap& map, std::string_view id) {
  auto it = map.find(std::string(id));
  if (it == map.end()) return nullptr;
  auto signal = std::move(it->second);
  map.erase(it);
  return signal;
}

// The answer holds only for the moment of the check. Work that needs the id to itself goes through
// accept_work, which checks and marks under one lock.
core::Status ensure_not_busy(state::AppState& state, std::string_view id) {
  auto busy = state.busy.lock();
  if (busy->contains(std::string(id))) return core::fail(core::AppError::launch(std::string(kBusyText)));
  return {};
}

WorkMark::WorkMark(state::AppState& state, std::string id, std::shared_ptr<runtime::StopSignal> signal)
    : state_(&state), id_(std::move(id)), signal_(std::move(signal)) {}

// Moving leaves the other mark's signal null, so its destructor ends nothing.
WorkMark::WorkMark(WorkMark&& other) noexcept
    : state_(other.state_), id_(std::move(other.id_)), signal_(std::move(other.signal_)) {}

WorkMark& WorkMark::operator=(WorkMark&& other) noexcept {
  if (this != &other) {
    // The mark held so far must be ended before its fields are overwritten, or its id would stay
    // busy.
    end();
    state_ = other.state_;
    id_ = std::move(other.id_);
    signal_ = std::move(other.signal_);
  }
  return *this;
}

WorkMark::~WorkMark() { end(); }

void WorkMark::end() {
  // The local copy outlives the lock, so the signal is never freed under it.
  auto signal = std::move(signal_);
  if (!signal) return;
  auto busy = state_->busy.lock();
  auto it = busy->find(id_);
  // Comparing signals, not just ids, protects newer work that was accepted under the same id after
  // this mark's entry was removed.
  if (it != busy->end() && it->second == signal) busy->erase(it);
}

std::shared_ptr<runtime::StopSignal> WorkMark::release() { return std::move(signal_); }

core::Result<WorkMark> accept_work(state::AppState& state, std::string_view id, std::string_view refusal) {
  auto signal = std::make_shared<runtime::StopSignal>();
  {
    auto busy = state.busy.lock();
    if (busy->contains(std::string(id))) return core::fail(core::AppError::launch(std::string(refusal)));
    busy_map_insert(*busy, id, signal);
  }
  return WorkMark(state, std::string(id), std::move(signal));
}

void end_work(state::AppState& state, std::string_view id) {
  // Declared outside the block so that the signal is released after the lock.
  std::shared_ptr<runtime::StopSignal> dropped;
  {
    auto busy = state.busy.lock();
    dropped = busy_map_remove(*busy, id);
  }
}

core::Status instance_kill(state::AppState& state, std::string_view id) {
  auto busy = state.busy.lock();
  auto it = busy->find(std::string(id));
  if (it == busy->end()) return core::fail(core::AppError::launch("Die Instanz läuft nicht."));
  // Only fires the signal. The entry stays, and the instance counts as busy until its work ends.
  it->second->fire();
  return {};
}

std::vector<std::string> busy_instance_ids(state::AppState& state) {
  std::vector<std::string> out;
  auto busy = state.busy.lock();
  out.reserve(busy->size());
  for (const auto& [id, signal] : *busy) out.push_back(id);
  return out;
}

core::AppError world_required_error() { return core::AppError::install("Bitte wähle eine Welt für das Datapack."); }

}  // namespace qt::instances
