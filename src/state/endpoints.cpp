#include "state/endpoints.hpp"

#include <map>

#include "core/files.hpp"
#include "core/json.hpp"

namespace qt::state {

std::string* Endpoints::entry(std::string_view name) {
  static const std::pair<std::string_view, std::string Endpoints::*> kTable[] = {
      {"mojangMeta", &Endpoints::mojang_meta},
      {"mojangResources", &Endpoints::mojang_resources},
      {"mojangLibraries", &Endpoints::mojang_libraries},
      {"msLogin", &Endpoints::ms_login},
      {"xboxUserAuth", &Endpoints::xbox_user_auth},
      {"xsts", &Endpoints::xsts},
      {"minecraftServices", &Endpoints::minecraft_services},
      {"mojangApi", &Endpoints::mojang_api},
      {"sessionServer", &Endpoints::session_server},
      {"modrinth", &Endpoints::modrinth},
      {"curseforge", &Endpoints::curseforge},
      {"hangar", &Endpoints::hangar},
      {"adoptium", &Endpoints::adoptium},
      {"fabricMeta", &Endpoints::fabric_meta},
      {"fabricMaven", &Endpoints::fabric_maven},
      {"quiltMeta", &Endpoints::quilt_meta},
      {"quiltMaven", &Endpoints::quilt_maven},
      {"forgeFiles", &Endpoints::forge_files},
      {"forgeMaven", &Endpoints::forge_maven},
      {"neoforgeMaven", &Endpoints::neoforge_maven},
  };
  for (const auto& [n, member] : kTable)
    if (n == name) return &(this->*member);
  return nullptr;
}

core::Status Endpoints::apply_file(const std::filesystem::path& file) {
  auto text = TRY(core::files::read(file));
  auto entries = TRY(core::json::from_text<std::map<std::string, std::string>>(text));
  for (auto& [name, url] : entries) {
    auto* slot = entry(name);
    if (!slot) return core::fail(core::AppError::config("Unbekannter Endpunkt: " + name));
    while (!url.empty() && url.back() == '/') url.pop_back();
    *slot = url;
  }
  return {};
}

}  // namespace qt::state
