#pragma once
// Xbox Live user authentication and XSTS authorization: a Microsoft access
// token becomes an Xbox Live user token, that becomes an XSTS token with the
// user hash the Minecraft services ask for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/endpoints.hpp"

namespace qt::auth {

// The peers know themselves by their public names, whichever address the
// endpoint table sends the requests to.
inline constexpr std::string_view kXboxSiteName = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXstsRelyingParty = "rp://api.minecraftservices.com/";

struct Xui {
  std::string uhs;
  static const json::Record<Xui>& json_record();
};

struct DisplayClaims {
  std::vector<Xui> xui;
  static const json::Record<DisplayClaims>& json_record();
};

// The reply of both Xbox Live steps.
struct XboxResponse {
  std::string token;
  DisplayClaims display_claims;
  static const json::Record<XboxResponse>& json_record();
};

struct XErrorResponse {
  std::optional<uint64_t> xerr;
  static const json::Record<XErrorResponse>& json_record();
};

// (Token, uhs of the first xui), or Auth "Xbox Live hat keinen User-Hash geliefert."
Result<std::pair<std::string, std::string>> xbox_token_and_user_hash(const XboxResponse& r);

// The German text for an XSTS error code.
std::string xerr_message(uint64_t code);

// The request bodies, keys in ascending order.
std::string xbox_user_auth_body(std::string_view ms_access_token);
std::string xsts_body(std::string_view user_token);

// Microsoft access token -> Xbox Live user token.
Result<std::string> xbox_user_token(const net::HttpClient& http, const Endpoints& ep, std::string_view ms_access_token);
// User token -> (XSTS token, user hash).
Result<std::pair<std::string, std::string>> xsts_authorize(const net::HttpClient& http, const Endpoints& ep,
                                                           std::string_view user_token);

}  // namespace qt::auth
