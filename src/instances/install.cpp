/*
 * Runs the installation step for one instance while it is marked busy. The public command passes
 * ensure_instance_installed to the overload that does the work.
 */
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
  return instance_install(events, state, id, ensure_instance_installed);
}

core::Result<state::Instance> instance_install(runtime::EventSink& events, state::AppState& state, std::string_view id,
                                               const InstallStep& install) {
  // Not used again, but it must live until the return: the busy mark is held through it, also when
  // a later step fails.
  auto work = TRY(accept_work(state, id, kBusyText));
  auto instance = TRY(state::load_instance(state, id));
  TRY(install(events, state, instance));
  // Loaded again because the earlier copy predates the installation.
  return state::load_instance(state, id);
}

}  // namespace qt::instances
