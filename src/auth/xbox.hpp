#pragma once
// Xbox Live user authentication and XSTS authorization: a Microsoft access
// token becomes an Xbox Live user token, that becomes an XSTS token with the
// user hash the Minecraft services ask for.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "net/http.hpp"
#include "state/endpoints.hpp"

namespace qt::auth {

// The German text for an XSTS error code.
std::string xerr_message(uint64_t code);

// Microsoft access token -> Xbox Live user token.
core::Result<std::string> xbox_user_token(const net::HttpClient& http, const state::Endpoints& ep, std::string_view ms_access_token);
// User token -> (XSTS token, user hash).
core::Result<std::pair<std::string, std::string>> xsts_authorize(const net::HttpClient& http, const state::Endpoints& ep,
                                                                 std::string_view user_token);

}  // namespace qt::auth
