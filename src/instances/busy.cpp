#include "instances/busy.hpp"

namespace qt {

std::shared_ptr<StopSignal> busy_map_insert(BusyMap& map, std::string_view id, std::shared_ptr<StopSignal> signal) {
  auto& slot = map[std::string(id)];
  auto before = std::move(slot);
  slot = std::move(signal);
  return before;
}

std::shared_ptr<StopSignal> busy_map_remove(BusyMap& map, std::string_view id) {
  auto it = map.find(std::string(id));
  if (it == map.end()) return nullptr;
  auto signal = std::move(it->second);
  map.erase(it);
  return signal;
}

Status ensure_not_busy(AppState& state, std::string_view id) {
  auto busy = state.busy.lock();
  if (busy->contains(std::string(id))) return fail(AppError::launch(std::string(kBusyText)));
  return {};
}

Result<std::shared_ptr<StopSignal>> accept_work(AppState& state, std::string_view id, std::string_view refusal) {
  auto signal = std::make_shared<StopSignal>();
  auto busy = state.busy.lock();
  if (busy->contains(std::string(id))) return fail(AppError::launch(std::string(refusal)));
  busy_map_insert(*busy, id, signal);
  return signal;
}

void end_work(AppState& state, std::string_view id) {
  std::shared_ptr<StopSignal> dropped;
  {
    auto busy = state.busy.lock();
    dropped = busy_map_remove(*busy, id);
  }
}

Status instance_kill(AppState& state, std::string_view id) {
  auto busy = state.busy.lock();
  auto it = busy->find(std::string(id));
  if (it == busy->end()) return fail(AppError::launch("Die Instanz läuft nicht."));
  it->second->fire();
  return {};
}

std::vector<std::string> busy_instance_ids(AppState& state) {
  std::vector<std::string> out;
  auto busy = state.busy.lock();
  out.reserve(busy->size());
  for (const auto& [id, signal] : *busy) out.push_back(id);
  return out;
}

AppError world_required_error() { return AppError::install("Bitte wähle eine Welt für das Datapack."); }

}  // namespace qt
