#pragma once
// Copying the skin another player wears into the library, by player name:
// the name lookup, the session profile's "textures" property, the image.

#include <string_view>

#include "skins/library.hpp"

namespace qt::skins {

core::Result<Skin> import_player_skin(state::AppState& state, std::string_view player);

}  // namespace qt::skins
