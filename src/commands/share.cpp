// The commands of shared packages: describing an instance as a package, and
// making a new instance from one. Both run as tasks; the import answers only
// once the new instance is installed.

#include "commands/registry.hpp"
#include "content/share_build.hpp"
#include "content/share_import.hpp"

namespace qt::commands {

void register_share_commands(CommandTable& t) {
  t.add_async("share_build", {"id", "includeConfigs"},
              [](runtime::AppHandle& app, std::string id, bool include_configs) -> CmdResult {
                return reply(content::build_share_export(app.state, id, include_configs));
              });
  t.add_async("share_import", {"name", "manifest", "files"},
              [](runtime::AppHandle& app, std::string name, content::ShareManifest manifest, std::optional<std::string> files)
                  -> CmdResult { return reply(content::import_shared_package(app, name, manifest, files)); });
}

}  // namespace qt::commands
