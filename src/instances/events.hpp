#pragma once
// The two events about instances: "game-state" (the course of one
// instance's launch or installation) and "instances-changed" (the list
// changed; no payload). Sending never fails an operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "runtime/events.hpp"

namespace qt::instances {

struct GameStatePayload {
  std::string instance_id;
  std::string state;  // "installing", "launching", "running" or "stopped"
  std::optional<int32_t> exit_code;
  std::optional<std::string> error;

  // {instanceId, state, exitCode, error}, absent values as null.
  core::json::ordered serialize() const;
};

void emit_game_state(runtime::EventSink& events, std::string_view instance_id, std::string_view state,
                     std::optional<int32_t> exit_code = std::nullopt,
                     std::optional<std::string> error = std::nullopt);

// Sends "instances-changed" with the payload null; without a sink (work that
// runs without a window) nothing happens.
void emit_instances_changed(runtime::EventSink* events);

}  // namespace qt::instances
