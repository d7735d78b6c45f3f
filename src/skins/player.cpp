/*
 * Turns a typed player name into a library entry through a chain in which each reply supplies the
 * next request: name to id, id to session profile, the profile's base64 "textures" value to an
 * image address, address to bytes. The record structs map just the reply fields this chain reads.
 * The name and the id are checked before they become part of a request path. The library is
 * touched only in the last step, import_skin_png, so a failure earlier in the chain adds no entry.
 */
#include "skins/player.hpp"

#include <vector>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "net/address_field.hpp"
#include "skins/textures.hpp"

namespace qt::skins {

namespace {

namespace json = core::json;

struct NameLookup {
  std::string id;
  std::string name;
  static const json::Record<NameLookup>& json_record() {
    static const json::Record<NameLookup> r{"NameLookup",
                                            {json::required("id", &NameLookup::id), json::required("name", &NameLookup::name)}};
    return r;
  }
};

struct SessionProperty {
  std::string name;
  std::string value;
  static const json::Record<SessionProperty>& json_record() {
    static const json::Record<SessionProperty> r{
        "SessionProperty", {json::required("name", &SessionProperty::name), json::required("value", &SessionProperty::value)}};
    return r;
  }
};

// The list is optional, so a profile without it gets past the reader and ends at "Keine Skin-Daten
// gefunden." rather than as an unreadable reply.
struct SessionProfile {
  std::vector<SessionProperty> properties;
  static const json::Record<SessionProfile>& json_record() {
    static const json::Record<SessionProfile> r{"SessionProfile", {json::optional("properties", &SessionProfile::properties)}};
    return r;
  }
};

struct TextureMeta {
  std::optional<std::string> model;
  static const json::Record<TextureMeta>& json_record() {
    static const json::Record<TextureMeta> r{"TextureMeta", {json::optional("model", &TextureMeta::model)}};
    return r;
  }
};

struct TextureRef {
  std::string url;
  std::optional<TextureMeta> metadata;
  static const json::Record<TextureRef>& json_record() {
    static const json::Record<TextureRef> r{
        "TextureRef", {net::required_address("url", &TextureRef::url), json::optional("metadata", &TextureRef::metadata)}};
    return r;
  }
};

// A missing "SKIN" is a regular answer: import_player_skin reports it as the player using the
// default skin.
struct Textures {
  std::optional<TextureRef> skin;
  static const json::Record<Textures>& json_record() {
    static const json::Record<Textures> r{"Textures", {json::optional("SKIN", &Textures::skin)}};
    return r;
  }
};

// The JSON text inside the base64 value. Here "textures" is required, so a payload without it
// fails while being read.
struct TexturesPayload {
  Textures textures;
  static const json::Record<TexturesPayload>& json_record() {
    static const json::Record<TexturesPayload> r{"TexturesPayload", {json::required("textures", &TexturesPayload::textures)}};
    return r;
  }
};

// Accepts 1 to 16 ASCII letters, digits or underscores. The length counts bytes, which equals
// characters for every accepted name, since any byte outside ASCII is refused by the loop.
bool is_player_name(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A player id as the lookup writes it: 32 hexadecimal digits, nothing that
// could lead the profile request elsewhere.
bool is_player_id(std::string_view id) {
  // The fixed length also refuses a UUID written with dashes, which has 36 characters.
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A reply's body as a record; a body of another shape is an Http error with
// the reader's text.
template <class T>
core::Result<T> read_reply(const net::Response& resp) {
  auto r = json::read_text_as<T>(resp.body);
  if (!r) return core::fail(core::AppError::http("Antwort nicht lesbar: " + r.error().display()));
  return std::move(*r);
}

}  // namespace

core::Result<Skin> import_player_skin(state::AppState& state, std::string_view player) {
  // Trimmed before the check, because a space around a pasted name would otherwise make it
  // invalid.
  std::string name(core::utf8::trim(player));
  if (!is_player_name(name)) return core::fail(core::AppError::not_found("Ungültiger Spielername."));

  auto segment = net::url_path_segment(name);
  if (!segment) return core::fail(core::AppError::not_found("Ungültiger Spielername."));
  std::string lookup_url = state.endpoints.mojang_api + "/users/profiles/minecraft/" + *segment;
  auto lookup_resp = TRY(state.http->send(net::Request::get(lookup_url)));
  // Must come before the general status check: a 404 would otherwise turn into a plain status
  // error, and a 204, which carries no body, would reach the JSON reader.
  if (lookup_resp.status == 204 || lookup_resp.status == 404)
    return core::fail(core::AppError::not_found("Spieler \"" + name + "\" gibt es nicht."));
  if (lookup_resp.status >= 400 && lookup_resp.status < 600) return core::fail(net::status_error(lookup_resp.status, lookup_url));
  auto lookup = TRY(read_reply<NameLookup>(lookup_resp));
  // The id is appended to the next address without escaping, so it has to pass this check first.
  if (!is_player_id(lookup.id))
    return core::fail(core::AppError::http("Unerwartete Spieler-ID in der Antwort des Namensdienstes"));

  std::string profile_url = state.endpoints.session_server + "/session/minecraft/profile/" + lookup.id;
  auto profile_resp = TRY(state.http->send(net::Request::get(profile_url)));
  if (profile_resp.status >= 400 && profile_resp.status < 600)
    return core::fail(net::status_error(profile_resp.status, profile_url));
  auto profile = TRY(read_reply<SessionProfile>(profile_resp));

  // Points into profile.properties, which must stay unchanged until the value is decoded. The
  // first property of that name wins.
  const SessionProperty* textures = nullptr;
  for (const auto& p : profile.properties)
    if (p.name == "textures") {
      textures = &p;
      break;
    }
  if (!textures) return core::fail(core::AppError::not_found("Keine Skin-Daten gefunden."));
  auto decoded = core::base64_decode_strict(textures->value);
  if (!decoded) return core::fail(core::AppError::install("Skin-Daten unlesbar: " + decoded.error()));
  auto payload = TRY(json::from_text<TexturesPayload>(*decoded));
  if (!payload.textures.skin) return core::fail(core::AppError::not_found(lookup.name + " benutzt den Standard-Skin."));
  const auto& skin = *payload.textures.skin;
  // Metadata and its model may each be missing; either gap means classic.
  SkinVariant variant = skin.metadata && skin.metadata->model && *skin.metadata->model == "slim" ? SkinVariant::Slim
                                                                                                 : SkinVariant::Classic;
  // The address comes from the decoded payload; download_texture limits it to the texture endpoint
  // and caps the size, and import_skin_png then checks the PNG itself.
  auto bytes = TRY(download_texture(state, skin.url));
  // Uses the name as the lookup service returned it, not as typed. If the library already holds
  // the same bytes, the existing entry is answered and this name and variant go unused.
  return import_skin_png(state, lookup.name, variant, bytes);
}

}  // namespace qt::skins
