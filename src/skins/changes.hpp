#pragma once
// Changing what a signed-in account wears at the Minecraft services (upload a
// library skin, back to the default skin, put a cape on or off), and copying
// the skin it wears into the library.

#include <optional>
#include <string>
#include <string_view>

#include "net/http.hpp"
#include "skins/profile.hpp"

namespace qt::skins {

// The new profile from an accepted change (2xx), or the refusal as a German
// sign-in error naming the action.
core::Result<auth::Profile> check_profile_change_response(const net::Response& resp, std::string_view action);

// The multipart/form-data body of a skin upload; `boundary` as in the content type.
std::string skin_upload_body(std::string_view boundary, SkinVariant variant, std::string_view png);

core::Result<SkinProfile> apply_skin(state::AppState& state, std::string_view uuid, std::string_view skin_id);
core::Result<SkinProfile> reset_skin(state::AppState& state, std::string_view uuid);
core::Result<SkinProfile> set_cape(state::AppState& state, std::string_view uuid, const std::optional<std::string>& cape_id);
core::Result<Skin> save_current_skin(state::AppState& state, std::string_view uuid);

}  // namespace qt::skins
