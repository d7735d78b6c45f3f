/*
 * Turns a Microsoft token into a finished MinecraftLogin through a chain of requests, each of
 * which needs the result of the one before. login_minecraft drives the chain and returns at the
 * first failure, so a half-filled login never reaches the caller. The user hash from the XSTS step
 * serves twice: in the identity token of the services login and, when there is no profile, as the
 * source of the demo uuid.
 */
#include "auth/minecraft.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "auth/reply.hpp"
#include "auth/xbox.hpp"
#include "core/hash.hpp"
#include "core/time.hpp"

namespace qt::auth {

const core::json::Record<LoginResponse>& LoginResponse::json_record() {
  static const core::json::Record<LoginResponse> r{"LoginResponse",
                                             {
                                                 core::json::required("access_token", &LoginResponse::access_token),
                                                 core::json::required("expires_in", &LoginResponse::expires_in),
                                             }};
  return r;
}

std::string demo_account_uuid(std::string_view user_hash) {
  // SHA-1 gives 40 hex digits, of which the first 32 are kept, the length of a uuid without
  // dashes. Changing the prefix would give every demo account a different uuid at its next
  // sign-in.
  return core::sha1_hex("quarrytide-demo:" + std::string(user_hash)).substr(0, 32);
}

core::Result<LoginResponse> minecraft_login_with_xbox(const net::HttpClient& http, const state::Endpoints& ep,
                                                      std::string_view user_hash, std::string_view xsts_token) {
  nlohmann::json body;
  // User hash "12" and token "ab" give "XBL3.0 x=12;ab".
  body["identityToken"] = "XBL3.0 x=" + std::string(user_hash) + ";" + std::string(xsts_token);
  net::Request req{"POST", ep.minecraft_services + "/authentication/login_with_xbox"};
  req.json_body(core::json::dump(body));
  auto resp = TRY(http.send(req));
  if (resp.ok()) return decode_reply<LoginResponse>(resp.body);
  if (resp.status == 429)
    return core::fail(core::AppError::auth("Zu viele Anmeldeversuche. Warte ein paar Minuten und versuche es erneut."));
  if (resp.status == 403)
    return core::fail(core::AppError::auth(
        "Diese Microsoft Client-ID ist noch nicht für die Minecraft-API freigeschaltet. Beantrage die Freigabe bei "
        "Mojang (siehe README)."));
  return core::fail(core::AppError::auth("Minecraft-Anmeldung fehlgeschlagen (HTTP " + std::to_string(resp.status) + ")."));
}

core::Result<MinecraftLogin> login_minecraft(const net::HttpClient& http, const state::Endpoints& ep, const MsToken& ms,
                                             const std::optional<std::string>& previous_refresh_token) {
  MinecraftLogin out;
  // Settled before the first request, so a sign-in without any refresh token fails without
  // touching the network. A newly issued token wins over the previous one.
  if (ms.refresh_token)
    out.refresh_token = *ms.refresh_token;
  else if (previous_refresh_token)
    out.refresh_token = *previous_refresh_token;
  else
    return core::fail(core::AppError::auth("Microsoft hat kein Refresh-Token geliefert."));

  auto user_token = TRY(xbox_user_token(http, ep, ms.access_token));
  // The token comes first in this pair, but minecraft_login_with_xbox takes the hash first. Both
  // are strings, so the compiler would not notice a swap.
  auto [xsts_token, user_hash] = TRY(xsts_authorize(http, ep, user_token));
  auto login = TRY(minecraft_login_with_xbox(http, ep, user_hash, xsts_token));
  // A lifetime past the end of time saturates rather than wrapping into the past.
  if (__builtin_add_overflow(core::unix_now(), login.expires_in, &out.expires_at))
    out.expires_at = std::numeric_limits<int64_t>::max();
  out.access_token = std::move(login.access_token);

  auto profile = TRY(fetch_minecraft_profile(http, ep, out.access_token));
  // Only an empty optional leads to a demo account; a failed profile request has already returned
  // through TRY. In the demo branch skins and capes stay empty.
  if (profile) {
    out.uuid = std::move(profile->id);
    out.name = std::move(profile->name);
    out.skins = std::move(profile->skins);
    out.capes = std::move(profile->capes);
    out.demo = false;
  } else {
    out.uuid = demo_account_uuid(user_hash);
    out.name = "Player";
    out.demo = true;
  }
  return out;
}

}  // namespace qt::auth
