#pragma once
// The progress sink an installation hands down through all of its steps.
// Each report becomes the event "install-progress" for the page; long
// counted passes are thinned so the page is not flooded.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/events.hpp"

namespace qt::download {

class ProgressReporter {
 public:
  ProgressReporter(runtime::EventSink& events, std::string instance_id)
      : events_(&events), instance_id_(std::move(instance_id)) {}

  const std::string& instance_id() const { return instance_id_; }
  runtime::EventSink& events() const { return *events_; }

 private:
  runtime::EventSink* events_;
  std::string instance_id_;
};

// Whether a report reaches the page: with more than 200 steps only every
// 25th and the last one do.
bool progress_passes(uint64_t done, uint64_t total);

// Sends {instanceId, stage, done, total} as "install-progress" unless thinned
// out. Never fails towards the caller.
void emit_install_progress(const ProgressReporter& reporter, std::string_view stage, uint64_t done, uint64_t total);

}  // namespace qt::download
