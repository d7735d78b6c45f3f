/*
 * Sends skin and cape changes to the profile service and turns the reply into a SkinProfile. A
 * change gets the account's token, sends an authorized request and passes the response through
 * check_profile_change_response, which yields the new profile or a German error. TRY leaves at the
 * first failure, so later steps do not run. save_current_skin works the other way round: it loads
 * the profile, downloads its texture and imports that into the library.
 */
#include "skins/changes.hpp"

#include "accounts/refresh.hpp"
#include "core/files.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "skins/textures.hpp"
#include "state/skin_store.hpp"

namespace qt::skins {

namespace {

// `tail` is appended unchanged, so it must bring its own leading slash, as in "/capes/active".
std::string profile_url(const state::AppState& state, std::string_view tail) {
  return state.endpoints.minecraft_services + "/minecraft/profile" + std::string(tail);
}

net::Request authorized(std::string method, std::string url, const std::string& token) {
  net::Request req{std::move(method), std::move(url)};
  req.header("Authorization", "Bearer " + token, /*secret*/ true);
  return req;
}

core::Result<SkinProfile> send_change(state::AppState& state, const net::Request& req, std::string_view action) {
  auto resp = TRY(state.http->send(req));
  auto profile = TRY(check_profile_change_response(resp, action));
  return build_skin_profile(state, std::move(profile));
}

}  // namespace

core::Result<auth::Profile> check_profile_change_response(const net::Response& resp, std::string_view action) {
  if (resp.ok()) {
    auto p = core::json::read_text_as<auth::Profile>(resp.body);
    if (!p) return core::fail(core::AppError::http("Antwort nicht lesbar: " + p.error().display()));
    return std::move(*p);
  }
  std::string detail;
  // The detail is optional: a body that is not JSON, or has no string under errorMessage, leaves
  // it empty. The final trim then removes the space left after the sentence, so status 500 for
  // "Umhang ändern" gives "Umhang ändern fehlgeschlagen (HTTP 500)."
  if (auto parsed = core::json::parse(core::utf8::lossy(resp.body))) {
    if (const auto* message = parsed->find("errorMessage"); message && message->is_string())
      detail = std::string(message->str());
  }
  std::string a(action);
  std::string msg;
  switch (resp.status) {
    case 400: msg = a + ": Mojang hat die Anfrage abgelehnt. " + detail; break;
    case 401: msg = "Das Login ist abgelaufen. Erneuere das Konto unter \"Konten\"."; break;
    case 403: msg = a + ": nicht erlaubt. " + detail; break;
    case 429: msg = a + ": zu viele Änderungen in kurzer Zeit. Warte eine Minute und versuche es erneut."; break;
    default: msg = a + " fehlgeschlagen (HTTP " + std::to_string(resp.status) + "). " + detail; break;
  }
  return core::fail(core::AppError::auth(std::string(core::utf8::trim(msg))));
}

std::string skin_upload_body(std::string_view boundary, SkinVariant variant, std::string_view png) {
  std::string b;
  // The extra bytes leave room for boundaries and part headers around the image.
  b.reserve(png.size() + 512);
  b += "--" + std::string(boundary) + "\r\n";
  b += "Content-Disposition: form-data; name=\"variant\"\r\n\r\n";
  b += std::string(variant_name(variant)) + "\r\n";
  b += "--" + std::string(boundary) + "\r\n";
  b += "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n";
  b += "Content-Type: image/png\r\n\r\n";
  b += png;
  // This line break belongs to the delimiter, not to the image. The trailing "--" marks the end of
  // the form: boundary "b" closes as "--b--".
  b += "\r\n--" + std::string(boundary) + "--\r\n";
  return b;
}

core::Result<SkinProfile> apply_skin(state::AppState& state, std::string_view uuid, std::string_view skin_id) {
  // The library entry and its file are read first, so a missing one fails before a token is
  // requested.
  auto skin = TRY(load_skin(state, skin_id));
  auto png = TRY(core::files::read(skin_file_path(state.data_dir, skin.sha1)));
  auto [account, token] = TRY(accounts::get_minecraft_token(state, uuid));
  // Header and body must carry the same boundary, and it must not occur in the image; the random
  // part makes a clash practically impossible.
  std::string boundary = "quarrytide-" + core::random::hex(16);
  auto req = authorized("POST", profile_url(state, "/skins"), token);
  req.header("Content-Type", "multipart/form-data; boundary=" + boundary);
  req.body = skin_upload_body(boundary, skin.variant, png);
  auto resp = TRY(state.http->send(req));
  auto profile = TRY(check_profile_change_response(resp, "Skin ändern"));
  {
    // Reached only once the service has accepted the skin, which is why send_change is not used
    // here. The block releases the database before the profile is built.
    auto db = state.db.lock();
    TRY(state::touch_skin_last_used(*db, skin_id, core::unix_now()));
  }
  return build_skin_profile(state, std::move(profile));
}

core::Result<SkinProfile> reset_skin(state::AppState& state, std::string_view uuid) {
  auto [account, token] = TRY(accounts::get_minecraft_token(state, uuid));
  return send_change(state, authorized("DELETE", profile_url(state, "/skins/active"), token), "Skin zurücksetzen");
}

core::Result<SkinProfile> set_cape(state::AppState& state, std::string_view uuid, const std::optional<std::string>& cape_id) {
  auto [account, token] = TRY(accounts::get_minecraft_token(state, uuid));
  // No id takes the cape off with DELETE; an id, even an empty string, goes out as PUT.
  if (!cape_id) return send_change(state, authorized("DELETE", profile_url(state, "/capes/active"), token), "Umhang ändern");
  auto req = authorized("PUT", profile_url(state, "/capes/active"), token);
  req.json_body(nlohmann::json{{"capeId", *cape_id}}.dump());
  return send_change(state, req, "Umhang ändern");
}

core::Result<Skin> save_current_skin(state::AppState& state, std::string_view uuid) {
  auto profile = TRY(load_skin_profile(state, uuid));
  if (!profile.skin) return core::fail(core::AppError::not_found("Das Konto benutzt den Standard-Skin."));
  auto bytes = TRY(download_texture(state, profile.skin->url));
  return import_skin_png(state, profile.name, profile.skin->variant, bytes);
}

}  // namespace qt::skins
