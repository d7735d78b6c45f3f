#pragma once
// The second half of every sign-in: a Microsoft token reply becomes a complete
// Minecraft login through Xbox Live, XSTS, the Minecraft services login and
// the profile. An account without the game becomes a demo account. Nothing
// is stored here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/microsoft.hpp"
#include "auth/profile.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/endpoints.hpp"

namespace qt::auth {

// A completed sign-in, as save_account stores it.
struct MinecraftLogin {
  std::string uuid;
  std::string name;
  std::vector<Texture> skins;
  std::vector<Texture> capes;
  std::string access_token;
  int64_t expires_at = 0;
  std::string refresh_token;
  bool demo = false;
};

// The reply of the Minecraft services login; its other members are ignored.
struct LoginResponse {
  std::string access_token;
  int64_t expires_in = 0;
  static const core::json::Record<LoginResponse>& json_record();
};

// 32 lower-case hex digits that depend only on the user hash.
std::string demo_account_uuid(std::string_view user_hash);

// The Minecraft services login with the XSTS token and user hash.
core::Result<LoginResponse> minecraft_login_with_xbox(const net::HttpClient& http, const state::Endpoints& ep,
                                                      std::string_view user_hash, std::string_view xsts_token);

// `previous_refresh_token`: none at a first sign-in, the stored one at a refresh.
core::Result<MinecraftLogin> login_minecraft(const net::HttpClient& http, const state::Endpoints& ep, const MsToken& ms,
                                             const std::optional<std::string>& previous_refresh_token);

}  // namespace qt::auth
