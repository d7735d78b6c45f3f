#include "instances/install.hpp"

#include "download/progress.hpp"
#include "install/pipeline.hpp"
#include "instances/busy.hpp"

namespace qt {

Result<std::string> ensure_instance_installed(EventSink& events, AppState& state, const Instance& instance) {
  ProgressReporter reporter(events, instance.id);
  return install_instance_version(state, reporter, instance);
}

Result<Instance> instance_install(EventSink& events, AppState& state, std::string_view id) {
  TRY(accept_work(state, id, kBusyText));
  auto result = [&]() -> Result<Instance> {
    auto instance = TRY(load_instance(state, id));
    TRY(ensure_instance_installed(events, state, instance));
    return load_instance(state, id);
  }();
  end_work(state, id);
  return result;
}

}  // namespace qt
