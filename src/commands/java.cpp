// The command listing the Java runtimes the launcher has installed.

#include "commands/registry.hpp"
#include "java/runtime.hpp"

namespace qt::commands {

void register_java_commands(CommandTable& t) {
  t.add_sync("java_installed",
             [](runtime::AppHandle& app) -> CmdResult { return reply(java::java_installed(app.state.data_dir)); });
}

}  // namespace qt::commands
