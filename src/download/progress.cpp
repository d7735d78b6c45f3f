#include "download/progress.hpp"

namespace qt::download {

bool progress_passes(uint64_t done, uint64_t total) { return total <= 200 || done % 25 == 0 || done == total; }

void emit_install_progress(const ProgressReporter& reporter, std::string_view stage, uint64_t done, uint64_t total) {
  if (!progress_passes(done, total)) return;
  core::json::ordered payload;
  payload["instanceId"] = reporter.instance_id();
  payload["stage"] = std::string(stage);
  payload["done"] = done;
  payload["total"] = total;
  try {
    reporter.events().emit("install-progress", std::move(payload));
  } catch (...) {
    // A page that cannot be reached does not stop an installation.
  }
}

}  // namespace qt::download
