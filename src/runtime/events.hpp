#pragma once
// Events flow from the back end to the page through one interface, which the
// window and the headless driver both implement.

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qt::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; delivery keeps the order of the calls.
  virtual void emit(std::string_view event, core::json::ordered payload) = 0;
};

// Drops every event (start-up before a window exists, tests that do not listen).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, core::json::ordered) override {}
};

}  // namespace qt::runtime
