// The commands of shared packages: describing an instance as a package, and
// making a new instance from one. Both run as tasks; the import answers only
// once the new instance is installed.

#include "commands/registry.hpp"
#include "content/share_build.hpp"
#include "content/share_import.hpp"

namespace qt::commands {

void register_share_commands(CommandTable& t) {
  t.add_async("share_build", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(bool, include_configs, args, "includeConfigs");
    return reply(content::build_share_export(app.state, id, include_configs));
  });
  t.add_async("share_import", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, name, args, "name");
    ARG(content::ShareManifest, manifest, args, "manifest");
    ARG(std::optional<std::string>, files, args, "files");
    return reply(content::import_shared_package(app, name, manifest, files));
  });
}

}  // namespace qt::commands
