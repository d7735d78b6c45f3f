#pragma once
// The Minecraft services' game profile of the account whose access token is
// given: uuid, player name, skins and capes. A missing profile (the account
// does not own the game) is told apart from a failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/http.hpp"
#include "state/endpoints.hpp"

namespace qt::auth {

// One skin or cape of a profile.
struct Texture {
  std::string id;
  std::string state;  // "ACTIVE" marks the one in use
  std::string url;
  std::optional<std::string> variant;
  std::optional<std::string> alias;
  static const core::json::Record<Texture>& json_record();
};

struct Profile {
  std::string id;
  std::string name;
  std::vector<Texture> skins;
  std::vector<Texture> capes;
  static const core::json::Record<Profile>& json_record();
};

// The profile; none when the service answers 404.
core::Result<std::optional<Profile>> fetch_minecraft_profile(const net::HttpClient& http, const state::Endpoints& ep,
                                                             std::string_view mc_access_token);

}  // namespace qt::auth
