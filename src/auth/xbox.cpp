/*
 * Performs the two Xbox steps between the Microsoft sign-in and the Minecraft services login.
 * xbox_user_token must run first, since xsts_authorize sends the user token it returns. Both post
 * a JSON body and decode the same reply shape, from which xbox_token_and_user_hash takes the token
 * and the hash. They differ on failure: the first step reports only the HTTP status, the second
 * looks for an error code in the body and has xerr_message explain it.
 */
#include "auth/xbox.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "auth/reply.hpp"
#include "core/json.hpp"

namespace qt::auth {

namespace {
// Where the texts send the user to fix the account.
constexpr std::string_view kXboxAccountSettingsHost = "account.xbox.com";
constexpr std::string_view kXboxSiteHost = "www.xbox.com";

// The peers know themselves by their public names, whichever address the
// endpoint table sends the requests to.
constexpr std::string_view kXboxSiteName = "user.auth.xboxlive.com";
constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
// Names the service the XSTS token is meant for, here the Minecraft services that receive it next.
// It is an identifier sent inside the body, so it stays the same even when the endpoint table
// points elsewhere.
constexpr std::string_view kXstsRelyingParty = "rp://api.minecraftservices.com/";

struct Xui {
  std::string uhs;
  static const core::json::Record<Xui>& json_record();
};

// The list may decode as empty; xbox_token_and_user_hash checks for that before it takes the first
// entry.
struct DisplayClaims {
  std::vector<Xui> xui;
  static const core::json::Record<DisplayClaims>& json_record();
};

// The reply of both Xbox Live steps.
struct XboxResponse {
  std::string token;
  DisplayClaims display_claims;
  static const core::json::Record<XboxResponse>& json_record();
};

struct XErrorResponse {
  // Stays empty when the reply carries no code. The codes need more than a signed 32-bit integer:
  // 2148916233 is above its maximum of 2147483647.
  std::optional<uint64_t> xerr;
  static const core::json::Record<XErrorResponse>& json_record();
};

const core::json::Record<Xui>& Xui::json_record() {
  static const core::json::Record<Xui> r{"Xui", {core::json::required("uhs", &Xui::uhs)}};
  return r;
}

const core::json::Record<DisplayClaims>& DisplayClaims::json_record() {
  static const core::json::Record<DisplayClaims> r{"DisplayClaims", {core::json::required("xui", &DisplayClaims::xui)}};
  return r;
}

const core::json::Record<XboxResponse>& XboxResponse::json_record() {
  // The keys start with a capital letter here, unlike "uhs" further down in the same reply, and
  // must match what the service sends.
  static const core::json::Record<XboxResponse> r{"XboxResponse",
                                            {
                                                core::json::required("Token", &XboxResponse::token),
                                                core::json::required("DisplayClaims", &XboxResponse::display_claims),
                                            }};
  return r;
}

const core::json::Record<XErrorResponse>& XErrorResponse::json_record() {
  static const core::json::Record<XErrorResponse> r{"XErrorResponse", {core::json::optional("XErr", &XErrorResponse::xerr)}};
  return r;
}

core::Result<std::pair<std::string, std::string>> xbox_token_and_user_hash(const XboxResponse& r) {
  // Guards the front() call below, which is undefined on an empty vector. Further entries are
  // ignored.
  if (r.display_claims.xui.empty()) return core::fail(core::AppError::auth("Xbox Live hat keinen User-Hash geliefert."));
  return std::pair{r.token, r.display_claims.xui.front().uhs};
}

// The request bodies, keys in ascending order: nlohmann::json keeps object
// keys sorted.
std::string xbox_user_auth_body(std::string_view ms_access_token) {
  nlohmann::json body;
  body["Properties"]["AuthMethod"] = "RPS";
  body["Properties"]["SiteName"] = std::string(kXboxSiteName);
  // The Microsoft token goes out behind a fixed prefix: "abc" is sent as "d=abc".
  body["Properties"]["RpsTicket"] = "d=" + std::string(ms_access_token);
  body["RelyingParty"] = std::string(kXboxRelyingParty);
  body["TokenType"] = "JWT";
  return core::json::dump(body);
}

std::string xsts_body(std::string_view user_token) {
  nlohmann::json body;
  body["Properties"]["SandboxId"] = "RETAIL";
  // The service expects a list even for a single token, so "abc" is sent as ["abc"].
  body["Properties"]["UserTokens"] = nlohmann::json::array({std::string(user_token)});
  body["RelyingParty"] = std::string(kXstsRelyingParty);
  body["TokenType"] = "JWT";
  return core::json::dump(body);
}

}  // namespace

std::string xerr_message(uint64_t code) {
  // Codes without a case of their own still show their number, so 5 ends in "(Fehler 5)." and the
  // user has something to look up or report.
  switch (code) {
    case 2148916227u: return "Dieses Konto wurde von Xbox gesperrt.";
    case 2148916229u:
      return "Für dieses Konto sind Online-Funktionen durch die Jugendschutzeinstellungen deaktiviert. Ein Erwachsener "
             "muss sie unter " +
             std::string(kXboxAccountSettingsHost) + " freigeben.";
    case 2148916233u:
      return "Dieses Microsoft-Konto hat noch kein Xbox-Profil. Melde dich einmal auf " + std::string(kXboxSiteHost) +
             " an, um eines zu erstellen, und versuche es erneut.";
    case 2148916235u: return "Xbox Live ist in deinem Land nicht verfügbar.";
    case 2148916236u:
    case 2148916237u: return "Für dieses Konto ist eine Altersverifizierung erforderlich (Südkorea).";
    case 2148916238u:
      return "Dieses Konto gehört einem Kind und muss von einem Erwachsenen zu einer Microsoft-Familie hinzugefügt "
             "werden.";
    default: return "Xbox-Autorisierung fehlgeschlagen (Fehler " + std::to_string(code) + ").";
  }
}

core::Result<std::string> xbox_user_token(const net::HttpClient& http, const state::Endpoints& ep, std::string_view ms_access_token) {
  net::Request req{"POST", ep.xbox_user_auth + "/user/authenticate"};
  req.header("Accept", "application/json").json_body(xbox_user_auth_body(ms_access_token));
  auto resp = TRY(http.send(req));
  if (!resp.ok())
    return core::fail(core::AppError::auth("Xbox-Live-Anmeldung fehlgeschlagen (HTTP " + std::to_string(resp.status) + ")."));
  auto reply = TRY(decode_reply<XboxResponse>(resp.body));
  // The hash is dropped because the login uses the one from xsts_authorize. A reply with an empty
  // claims list still fails here, although its token might be present.
  auto [token, uhs] = TRY(xbox_token_and_user_hash(reply));
  return token;
}

core::Result<std::pair<std::string, std::string>> xsts_authorize(const net::HttpClient& http, const state::Endpoints& ep,
                                                                 std::string_view user_token) {
  net::Request req{"POST", ep.xsts + "/xsts/authorize"};
  req.header("Accept", "application/json").json_body(xsts_body(user_token));
  auto resp = TRY(http.send(req));
  if (resp.ok()) {
    auto reply = TRY(decode_reply<XboxResponse>(resp.body));
    return xbox_token_and_user_hash(reply);
  }
  // A refusal may explain itself in the body. If the body is no JSON object, or holds no readable
  // XErr, control falls through to the text with the HTTP status. With XErr 2148916233 the user
  // reads instead that the account has no Xbox profile yet.
  if (auto node = core::json::parse(resp.body); node && node->is_object()) {
    if (auto err = XErrorResponse::json_record().read(*node); err && err->xerr)
      return core::fail(core::AppError::auth(xerr_message(*err->xerr)));
  }
  return core::fail(core::AppError::auth("Xbox-Autorisierung fehlgeschlagen (HTTP " + std::to_string(resp.status) + ")."));
}

}  // namespace qt::auth
