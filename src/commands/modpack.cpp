// The commands of modpacks: importing a pack archive the user picked, and
// installing a pack version chosen on a platform. Both answer only once the
// new instance is installed.

#include "commands/registry.hpp"
#include "content/modpack_import.hpp"
#include "content/modpack_install.hpp"

namespace qt::commands {

void register_modpack_commands(CommandTable& t) {
  t.add_async("modpack_import", {"path"}, [](runtime::AppHandle& app, std::string path) -> CmdResult {
    return reply(content::install_modpack_archive(app, path, std::nullopt));
  });
  t.add_async("modpack_install", {"source"}, [](runtime::AppHandle& app, content::ModpackSource source) -> CmdResult {
    return reply(content::modpack_install(app, source));
  });
}

}  // namespace qt::commands
