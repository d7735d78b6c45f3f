// The version lists the page offers: Minecraft versions and a loader's
// versions for one Minecraft version.

#include "commands/registry.hpp"
#include "install/loader_versions.hpp"
#include "meta/manifest.hpp"

namespace qt::commands {

void register_versions_commands(CommandTable& t) {
  t.add_async("versions_minecraft", {"includeSnapshots"}, [](runtime::AppHandle& app, bool include_snapshots) -> CmdResult {
    return reply(meta::versions_minecraft(app.state, include_snapshots));
  });
  t.add_async("versions_loader", {"loader", "mcVersion"},
              [](runtime::AppHandle& app, state::Loader loader, std::string mc_version) -> CmdResult {
                return reply(install::loader_versions(app.state, loader, mc_version));
              });
}

}  // namespace qt::commands
