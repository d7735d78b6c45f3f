#pragma once
// A state with nothing behind it: no folders, no HTTP client, a database in
// memory. For command bodies that never touch the state, which still need one
// to be handed.

#include <memory>

#include "state/app_state.hpp"

namespace qt::test {

inline std::unique_ptr<state::AppState> bare_state() {
  return std::make_unique<state::AppState>(nullptr, state::AppConfig{}, std::filesystem::path{},
                                           state::Db::open(":memory:").value());
}

}  // namespace qt::test
