#pragma once
// What the device-code sign-in and the token refresh share of the Microsoft
// identity platform (consumer tenant): the endpoints, the scope, the client
// id, the form request with its status rule, and the reply records.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::auth {

inline constexpr std::string_view kMsScope = "XboxLive.signin offline_access";
inline constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";

// The success reply of the token endpoint; its other members are ignored.
struct MsToken {
  std::string access_token;
  std::optional<std::string> refresh_token;
  static const core::json::Record<MsToken>& json_record();
};

// The error reply of either endpoint.
struct OAuthError {
  std::string error;
  std::optional<std::string> error_description;
  static const core::json::Record<OAuthError>& json_record();
};

// The client id, or the Config error naming config.json.
core::Result<std::string> require_client_id(const state::AppState& state);

// The error reply in a body; an unreadable one gives the empty OAuthError.
OAuthError parse_oauth_error(std::string_view body);
// First line of the description, else the code, else "unbekannter Fehler".
std::string oauth_error_text(const OAuthError& e);

// POSTs the pairs, in their order, as a form to a path of the sign-in host.
// Only a failure to send or receive is an error here.
core::Result<net::Response> post_ms_form(const state::AppState& state, std::string_view path,
                                         const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qt::auth
