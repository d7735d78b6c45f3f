#include "instances/install.hpp"

#include "download/progress.hpp"
#include "install/pipeline.hpp"
#include "instances/busy.hpp"

namespace qt::instances {

core::Result<std::string> ensure_instance_installed(runtime::EventSink& events, state::AppState& state, const state::Instance& instance) {
  download::ProgressReporter reporter(events, instance.id);
  return install::install_instance_version(state, reporter, instance);
}

core::Result<state::Instance> instance_install(runtime::EventSink& events, state::AppState& state, std::string_view id) {
  TRY(accept_work(state, id, kBusyText));
  auto result = [&]() -> core::Result<state::Instance> {
    auto instance = TRY(state::load_instance(state, id));
    TRY(ensure_instance_installed(events, state, instance));
    return state::load_instance(state, id);
  }();
  end_work(state, id);
  return result;
}

}  // namespace qt::instances
