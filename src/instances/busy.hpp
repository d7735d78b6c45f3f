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

// Accepting work: under one hold of the busy lock, refuses a busy id with the
// Launch error `refusal`, else marks it with a new signal and returns that.
core::Result<std::shared_ptr<runtime::StopSignal>> accept_work(state::AppState& state, std::string_view id, std::string_view refusal);
// Ending work: clears the mark.
void end_work(state::AppState& state, std::string_view id);

// instance_kill: signals the entry's stop signal, or Launch "Die Instanz läuft nicht.".
core::Status instance_kill(state::AppState& state, std::string_view id);
// instance_busy: the busy ids, in the map's own order.
std::vector<std::string> busy_instance_ids(state::AppState& state);

// Install "Bitte wähle eine Welt für das Datapack.".
core::AppError world_required_error();

}  // namespace qt::instances
