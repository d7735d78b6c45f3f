#include "auth/profile.hpp"

#include "auth/reply.hpp"

namespace qt::auth {

const json::Record<Texture>& Texture::json_record() {
  static const json::Record<Texture> r{"Texture",
                                       {
                                           json::required("id", &Texture::id),
                                           json::required("state", &Texture::state),
                                           json::required("url", &Texture::url),
                                           json::optional("variant", &Texture::variant),
                                           json::optional("alias", &Texture::alias),
                                       }};
  return r;
}

const json::Record<Profile>& Profile::json_record() {
  static const json::Record<Profile> r{"Profile",
                                       {
                                           json::required("id", &Profile::id),
                                           json::required("name", &Profile::name),
                                           json::optional("skins", &Profile::skins),
                                           json::optional("capes", &Profile::capes),
                                       }};
  return r;
}

Result<std::optional<Profile>> fetch_minecraft_profile(const net::HttpClient& http, const Endpoints& ep,
                                                       std::string_view mc_access_token) {
  auto req = net::Request::get(ep.minecraft_services + "/minecraft/profile");
  req.header("Authorization", "Bearer " + std::string(mc_access_token), /*secret*/ true);
  auto resp = TRY(http.send(req));
  if (resp.ok()) return std::optional<Profile>(TRY(decode_reply<Profile>(resp.body)));
  if (resp.status == 404) return std::optional<Profile>{};
  return fail(AppError::auth("Minecraft-Profil konnte nicht geladen werden (HTTP " + std::to_string(resp.status) + ")."));
}

}  // namespace qt::auth
