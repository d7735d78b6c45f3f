/*
 * Looks up service base URLs by entry name, overrides them from a JSON file, and rewrites plain
 * http URLs to https. Lookup and rewriting both walk one table of names and member pointers, so an
 * override made through apply_file also decides which loopback URLs upgrade_insecure leaves alone.
 * Overrides therefore have to be in place before URLs are rewritten.
 */
#include "state/endpoints.hpp"

#include <map>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/strings.hpp"
#include "net/http.hpp"

namespace qt::state {

namespace {

// A field without a row here cannot be set by apply_file, and its loopback base would not be
// recognised by upgrade_insecure.
constexpr std::pair<std::string_view, std::string Endpoints::*> kEntries[] = {
    {"mojangMeta", &Endpoints::mojang_meta},
    {"mojangResources", &Endpoints::mojang_resources},
    {"mojangLibraries", &Endpoints::mojang_libraries},
    {"msLogin", &Endpoints::ms_login},
    {"xboxUserAuth", &Endpoints::xbox_user_auth},
    {"xsts", &Endpoints::xsts},
    {"minecraftServices", &Endpoints::minecraft_services},
    {"mojangApi", &Endpoints::mojang_api},
    {"sessionServer", &Endpoints::session_server},
    {"textures", &Endpoints::textures},
    {"modrinth", &Endpoints::modrinth},
    {"modrinthCdn", &Endpoints::modrinth_cdn},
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

constexpr std::string_view kPlain = "http://";

}  // namespace

std::string* Endpoints::entry(std::string_view name) {
  for (const auto& [n, member] : kEntries)
    if (n == name) return &(this->*member);
  return nullptr;
}

std::string Endpoints::upgrade_insecure(std::string url) const {
  if (!core::strings::ascii_iequal(std::string_view(url).substr(0, kPlain.size()), kPlain)) return url;
  const std::string origin = net::url_origin(url);
  for (const auto& [name, member] : kEntries) {
    const std::string& base = this->*member;
    if (!origin.empty() && net::is_loopback_url(base) && net::url_origin(base) == origin) return url;
  }
  return "https://" + url.substr(kPlain.size());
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
