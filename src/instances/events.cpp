/*
 * Builds the payloads of the instance events and hands them to the sink. Exceptions thrown while
 * sending end here, so callers get no sign of a lost event.
 */
#include "instances/events.hpp"

namespace qt::instances {

core::json::ordered GameStatePayload::serialize() const {
  core::json::ordered j;
  j["instanceId"] = instance_id;
  j["state"] = state;
  j["exitCode"] = core::json::or_null(exit_code);
  j["error"] = core::json::or_null(error);
  return j;
}

void emit_game_state(runtime::EventSink& events, std::string_view instance_id, std::string_view state,
                     std::optional<int32_t> exit_code, std::optional<std::string> error) {
  GameStatePayload p{std::string(instance_id), std::string(state), exit_code, std::move(error)};
  // Building the JSON is inside the try as well, so a failure in serialize() is swallowed just
  // like one in emit().
  try {
    events.emit("game-state", p.serialize());
  } catch (...) {
    // A failed send is ignored.
  }
}

void emit_instances_changed(runtime::EventSink* events) {
  if (!events) return;
  try {
    events->emit("instances-changed", core::json::ordered(nullptr));
  } catch (...) {
  }
}

}  // namespace qt::instances
