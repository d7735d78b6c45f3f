/*
 * Sends form requests to the Microsoft sign-in host and reads what comes back. post_ms_form
 * returns the response whatever its HTTP status, so telling success from failure is left to its
 * caller. A success body fits MsToken; an error body goes through parse_oauth_error and then
 * oauth_error_text, which together yield a text for any body, even an unreadable one.
 */
#include "auth/microsoft.hpp"

namespace qt::auth {

const core::json::Record<MsToken>& MsToken::json_record() {
  // A reply without access_token fails to decode, while a missing refresh_token is accepted here
  // and dealt with in login_minecraft.
  static const core::json::Record<MsToken> r{"MsToken",
                                       {
                                           core::json::required("access_token", &MsToken::access_token),
                                           core::json::optional("refresh_token", &MsToken::refresh_token),
                                       }};
  return r;
}

const core::json::Record<OAuthError>& OAuthError::json_record() {
  static const core::json::Record<OAuthError> r{"OAuthError",
                                          {
                                              core::json::optional("error", &OAuthError::error),
                                              core::json::optional("error_description", &OAuthError::error_description),
                                          }};
  return r;
}

core::Result<std::string> require_client_id(const state::AppState& state) {
  if (!state.config.ms_client_id)
    return core::fail(core::AppError::config("Keine Microsoft Client-ID konfiguriert. Trage sie als \"msClientId\" in " +
                                             state.config.config_path.string() +
                                             " ein (oder setze QUARRYTIDE_MS_CLIENT_ID) und starte QUARRYTIDE neu."));
  return *state.config.ms_client_id;
}

OAuthError parse_oauth_error(std::string_view body) {
  auto node = core::json::parse(body);
  // Text that is no JSON object ends like an object without the two members: both stay empty and
  // oauth_error_text falls through to its last text.
  if (!node || !node->is_object()) return {};
  auto r = OAuthError::json_record().read(*node);
  if (!r) return {};
  return std::move(*r);
}

std::string oauth_error_text(const OAuthError& e) {
  std::string line;
  if (e.error_description) {
    std::string_view d = *e.error_description;
    auto nl = d.find('\n');
    // "A\r\nB" is cut at the line feed to "A\r" and then loses the carriage return. A description
    // that starts with a line feed leaves nothing, so the error code is used instead.
    if (nl != std::string_view::npos) {
      d = d.substr(0, nl);
      if (!d.empty() && d.back() == '\r') d.remove_suffix(1);
    }
    line = std::string(d);
  }
  if (!line.empty()) return line;
  if (!e.error.empty()) return e.error;
  return "unbekannter Fehler";
}

core::Result<net::Response> post_ms_form(const state::AppState& state, std::string_view path,
                                         const std::vector<std::pair<std::string, std::string>>& fields) {
  net::Request req{"POST", state.endpoints.ms_login + std::string(path)};
  req.form(fields);
  return state.http->send(req);
}

}  // namespace qt::auth
