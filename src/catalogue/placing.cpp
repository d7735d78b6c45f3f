/*
 * Keeps the shared list of paths being placed: a mark adds its key when built and takes it out
 * when destroyed, and each access holds the list's lock.
 */
#include "catalogue/placing.hpp"

namespace qt::catalogue {

PlacingMark::PlacingMark(state::AppState& state, std::string instance_id, std::string path)
    : state_(state), key_(std::move(instance_id), std::move(path)) {
  state_.placing.lock()->insert(key_);
}

PlacingMark::~PlacingMark() {
  auto placing = state_.placing.lock();
  // Erasing by iterator removes one entry; erasing by key would also end the equal marks of other
  // holders.
  if (auto it = placing->find(key_); it != placing->end()) placing->erase(it);
}

bool is_being_placed(state::AppState& state, std::string_view instance_id, std::string_view path) {
  auto placing = state.placing.lock();
  return placing->contains(std::pair<std::string, std::string>(instance_id, path));
}

}  // namespace qt::catalogue
