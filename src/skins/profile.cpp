/*
 * Assembles what an account wears and turns it into JSON. load_skin_profile gets a token and the
 * services' profile, then hands over to build_skin_profile, which records the active skin's
 * address in the database before downloading any image. The skin is required once one is active,
 * while capes are best effort. The database lock is not held during downloads.
 */
#include "skins/profile.hpp"

#include "accounts/refresh.hpp"
#include "core/hash.hpp"
#include "state/account_store.hpp"
#include "skins/textures.hpp"

namespace qt::skins {

core::json::ordered SkinProfile::serialize() const {
  core::json::ordered j;
  j["uuid"] = uuid;
  j["name"] = name;
  // Without an active skin the key is still written, as null.
  if (skin) {
    core::json::ordered s;
    s["url"] = skin->url;
    s["variant"] = std::string(variant_name(skin->variant));
    s["dataUrl"] = skin->data_url;
    s["libraryId"] = core::json::or_null(skin->library_id);
    j["skin"] = std::move(s);
  } else {
    j["skin"] = nullptr;
  }
  auto capes_json = core::json::ordered::array();
  for (const auto& c : capes) {
    core::json::ordered o;
    o["id"] = c.id;
    o["alias"] = core::json::or_null(c.alias);
    o["active"] = c.active;
    o["dataUrl"] = core::json::or_null(c.data_url);
    capes_json.push_back(std::move(o));
  }
  j["capes"] = std::move(capes_json);
  return j;
}

core::Result<SkinProfile> load_skin_profile(state::AppState& state, std::string_view uuid) {
  auto [account, token] = TRY(accounts::get_minecraft_token(state, uuid));
  auto profile = TRY(auth::fetch_minecraft_profile(*state.http, state.endpoints, token));
  if (!profile)
    return core::fail(core::AppError::auth(
        "Dieses Konto besitzt Minecraft: Java Edition nicht (oder hat noch keinen Spielernamen gewählt)."));
  return build_skin_profile(state, std::move(*profile));
}

core::Result<SkinProfile> build_skin_profile(state::AppState& state, auth::Profile profile) {
  // Points into profile.skins, so that vector must stay untouched until the skin is built; the
  // first active one wins.
  const auth::Texture* active = nullptr;
  for (const auto& s : profile.skins)
    if (s.state == "ACTIVE") {
      active = &s;
      break;
    }
  {
    // The block frees the lock before the downloads and before find_skin_by_sha1 takes it again.
    // Without an active skin the stored address is cleared.
    auto db = state.db.lock();
    TRY(state::set_account_skin_url(*db, profile.id, active ? std::optional<std::string>(active->url) : std::nullopt));
  }
  SkinProfile out;
  if (active) {
    auto bytes = TRY(download_texture(state, active->url));
    ProfileSkin skin;
    skin.url = active->url;
    skin.variant = active->variant && is_slim_variant(*active->variant) ? SkinVariant::Slim : SkinVariant::Classic;
    // The match is on the exact bytes: the same picture encoded differently has another digest and
    // gets no library id.
    skin.library_id = TRY(find_skin_by_sha1(state, core::sha1_hex(bytes)));
    skin.data_url = png_data_url(bytes);
    out.skin = std::move(skin);
  }
  out.capes.reserve(profile.capes.size());
  for (const auto& c : profile.capes) {
    ProfileCape cape;
    cape.id = c.id;
    cape.alias = c.alias;
    cape.active = c.state == "ACTIVE";
    if (auto bytes = download_texture(state, c.url)) cape.data_url = png_data_url(*bytes);
    out.capes.push_back(std::move(cape));
  }
  // Moved out last, since profile.id was still needed for the database update.
  out.uuid = std::move(profile.id);
  out.name = std::move(profile.name);
  return out;
}

}  // namespace qt::skins
