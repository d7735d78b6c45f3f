#pragma once
// What a command body and the work it starts reach: the state, the event
// emitter and the worker pool. The state is only named here, so the runtime
// layer does not depend on the state layer.

#include "runtime/events.hpp"
#include "runtime/tasks.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::runtime {



struct AppHandle {
  state::AppState& state;
  EventSink& events;
  TaskPool& tasks;
};

}  // namespace qt::runtime
