/*
 * Registers java_installed, a synchronous command answered from the app's data directory.
 */
#include "commands/registry.hpp"
#include "java/runtime.hpp"

namespace qt {

void register_install_commands(CommandTable& t) {
  t.add_sync("java_installed", [](AppHandle& app, const Args&) -> CmdResult {
    return to_answer(java_installed(app.state.data_dir));
  });
}

}  // namespace qt
