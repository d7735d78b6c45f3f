/*
 * Registers the "versions_minecraft" command, which passes its includeSnapshots flag and the
 * application state on and replies with the result.
 */
#include "commands/registry.hpp"
#include "meta/manifest.hpp"

namespace qt {

void register_meta_commands(CommandTable& t) {
  t.add_async("versions_minecraft", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(bool, include_snapshots, args, "includeSnapshots");
    return reply(meta::versions_minecraft(app.state, include_snapshots));
  });
}

}  // namespace qt
