// The commands of modpacks: importing a pack archive the user picked, and
// installing a pack version chosen on a platform. Both answer only once the
// new instance is installed.

#include "commands/registry.hpp"
#include "content/modpack_import.hpp"
#include "content/modpack_install.hpp"

namespace qt::commands {

void register_modpack_commands(CommandTable& t) {
  t.add_async("modpack_import", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, path, args, "path");
    return reply(content::install_modpack_archive(app, path, std::nullopt));
  });
  t.add_async("modpack_install", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(content::ModpackSource, source, args, "source");
    return reply(content::modpack_install(app, source));
  });
}

}  // namespace qt::commands
