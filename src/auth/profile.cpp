/*
 * Fetches the game profile with the Minecraft access token and sorts the answer into three
 * outcomes: a decoded profile, an empty optional, or an error. login_minecraft depends on that
 * split, because it makes a demo account out of the empty optional and gives up on an error.
 */
#include "auth/profile.hpp"

#include "auth/reply.hpp"
#include "net/address_field.hpp"

namespace qt::auth {

const core::json::Record<Texture>& Texture::json_record() {
  static const core::json::Record<Texture> r{"Texture",
                                       {
                                           core::json::required("id", &Texture::id),
                                           core::json::required("state", &Texture::state),
                                           net::required_address("url", &Texture::url),
                                           core::json::optional("variant", &Texture::variant),
                                           core::json::optional("alias", &Texture::alias),
                                       }};
  return r;
}

const core::json::Record<Profile>& Profile::json_record() {
  // The id and name must be present, while an account without skins or capes may lack those
  // members and keeps empty lists.
  static const core::json::Record<Profile> r{"Profile",
                                       {
                                           core::json::required("id", &Profile::id),
                                           core::json::required("name", &Profile::name),
                                           core::json::optional("skins", &Profile::skins),
                                           core::json::optional("capes", &Profile::capes),
                                       }};
  return r;
}

core::Result<std::optional<Profile>> fetch_minecraft_profile(const net::HttpClient& http, const state::Endpoints& ep,
                                                             std::string_view mc_access_token) {
  auto req = net::Request::get(ep.minecraft_services + "/minecraft/profile");
  req.header("Authorization", "Bearer " + std::string(mc_access_token), /*secret*/ true);
  auto resp = TRY(http.send(req));
  // A success reply that cannot be decoded returns an error through TRY and is not mistaken for a
  // missing profile.
  if (resp.ok()) return std::optional<Profile>(TRY(decode_reply<Profile>(resp.body)));
  // This has to stand before the general failure below, or an account without the game could not
  // sign in as a demo account.
  if (resp.status == 404) return std::optional<Profile>{};
  return core::fail(core::AppError::auth("Minecraft-Profil konnte nicht geladen werden (HTTP " + std::to_string(resp.status) + ")."));
}

}  // namespace qt::auth
