#pragma once
// What a signed-in account wears: its active skin and its capes, with the
// images as data URLs, from the Minecraft services' profile.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/profile.hpp"
#include "skins/library.hpp"

namespace qt::skins {

struct ProfileSkin {
  std::string url;  // as the services sent it
  SkinVariant variant = SkinVariant::Classic;
  std::string data_url;
  std::optional<std::string> library_id;  // the library entry holding the same image
};

struct ProfileCape {
  std::string id;
  std::optional<std::string> alias;
  bool active = false;
  std::optional<std::string> data_url;  // none: the image could not be fetched
};

struct SkinProfile {
  std::string uuid;
  std::string name;
  std::optional<ProfileSkin> skin;
  std::vector<ProfileCape> capes;

  core::json::ordered serialize() const;
};

// Token, the services' profile, then build_skin_profile. An account without
// a game profile fails with the sign-in error about not owning the game.
core::Result<SkinProfile> load_skin_profile(state::AppState& state, std::string_view uuid);
// Records the active skin's address on the account, then fetches the skin's
// image (its failure fails the call) and each cape's (a failure leaves that
// cape without image), one after another.
core::Result<SkinProfile> build_skin_profile(state::AppState& state, auth::Profile profile);

}  // namespace qt::skins
