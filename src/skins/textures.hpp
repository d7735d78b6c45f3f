#pragma once
// Skin and cape images from the texture host.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "state/app_state.hpp"

namespace qt::skins {

// Fetches one texture image. An address beginning "http://" is fetched over
// https (a loopback stand-in named in the endpoint table keeps plain http).
// Only addresses under the `textures` endpoint are fetched, also after
// redirects, and at most kMaxSkinBytes of body are taken: anything else is an
// Http error. A status from 400 to 599 is the client's status error.
core::Result<std::string> download_texture(state::AppState& state, std::string_view url);

}  // namespace qt::skins
