// The command listing the Java runtimes the launcher has installed.

#include "commands/registry.hpp"
#include "java/runtime.hpp"

namespace qt {

void register_java_commands(CommandTable& t) {
  t.add_sync("java_installed",
             [](AppHandle& app, const Args&) -> CmdResult { return reply(java_installed(app.state.data_dir)); });
}

}  // namespace qt
