/*
 * Answers player lookup, session profile, texture, skin and cape requests from in-memory state on
 * one loopback server, so tests can watch and steer what a client does. A routed request takes the
 * lock, is recorded, and then gets either the next scripted reply for its path or the normal
 * handler, which reads or changes the state. The constructor registers handlers, fills in the
 * starting player and starts the server last. Test-side calls take the same lock to add players
 * and textures, queue replies or read back what arrived. Authentication paths, when a forward
 * address is set, are relayed elsewhere and skip the recording and the scripts.
 */
#include "support/skins_world.hpp"

#include <httplib.h>

#include "core/base64.hpp"
#include "core/strings.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

namespace {
// The far edges are exclusive: a rectangle at 8, 8 of size 8 by 8 covers 8 to 15 on both axes, and
// 16 is outside.
bool inside(uint32_t x, uint32_t y, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}
}  // namespace

// The order of the tests matters, because the slim gaps, the body front and the face all lie
// inside the larger areas painted with `rest`. For example (54, 20) is transparent when slim but
// gets `rest` otherwise, and (20, 20) gets `body` although the 56 by 16 area covers it too. Pixels
// outside these areas stay transparent.
std::string skin_texture(Rgba body, Rgba rest, bool slim) {
  return png_rgba(64, 64, [&](uint32_t x, uint32_t y) -> Rgba {
    // The fourth column of each arm's top, bottom and back faces.
    const bool slim_gap = inside(x, y, 50, 16, 2, 4) || inside(x, y, 54, 20, 2, 12) || inside(x, y, 42, 48, 2, 4) ||
                          inside(x, y, 46, 52, 2, 12);
    if (slim && slim_gap) return {0, 0, 0, 0};
    if (inside(x, y, 20, 20, 8, 12)) return body;
    if (inside(x, y, 8, 8, 8, 8)) return {200, 150, 110, 255};
    if (inside(x, y, 0, 0, 32, 16) || inside(x, y, 0, 16, 56, 16) || inside(x, y, 16, 48, 32, 16)) return rest;
    return {0, 0, 0, 0};
  });
}

// The coloured part spans x 1 to 10 and y 1 to 16; (0, 0) and (11, 1) are already the opaque dark
// grey.
std::string cape_texture(Rgba colour) {
  return png_rgba(64, 32, [&](uint32_t x, uint32_t y) -> Rgba {
    return inside(x, y, 1, 1, 10, 16) ? colour : Rgba{30, 30, 30, 255};
  });
}

// Ignores case, since HTTP header names do. A missing header and one sent with an empty value both
// give an empty string.
std::string SkinsSeen::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (core::strings::ascii_iequal(k, name)) return v;
  return {};
}

// Server threads and the test's own calls share this state, so once the server runs everything
// here but `srv` is read and written under `m`.
struct SkinsWorld::Impl {
  struct Player {
    std::string name;
    std::string id;
    std::optional<std::string> skin_url;
    bool slim = false;
    std::optional<std::string> cape_url;
  };
  struct Cape {
    std::string id;
    std::string alias;
    std::string url;
  };

  MockServer srv;
  mutable std::mutex m;
  // Keyed by the last part of the URL: "steve-skin" is served at /texture/steve-skin.
  std::map<std::string, std::string> textures;
  std::map<std::string, Player> players;  // by lower-case name
  // Keyed by exact request path; each queue is used up from the front.
  std::map<std::string, std::deque<SkinsReply>> scripted;
  std::vector<SkinsSeen> seen;
  // The signed-in player at the services.
  std::optional<std::string> skin_url;
  std::string skin_variant = "CLASSIC";
  std::vector<Cape> capes;
  std::optional<std::string> active_cape;
  std::string uploaded, uploaded_variant;
  std::vector<SkinsUploadPart> upload_parts;
  // Numbers the uploaded textures and also forms the skin id in the profile, which is "skin-0"
  // until the first upload.
  int uploads = 0;

  // Records the request; a scripted reply for its path, if any.
  std::optional<SkinsReply> note(const httplib::Request& req) {
    // The caller holds `m`. Recording comes before the script lookup, so requests answered by a
    // script or later refused with 401 are seen as well.
    SkinsSeen s{req.method, req.path, req.body, {}};
    for (const auto& [k, v] : req.headers) s.headers[k] = v;
    seen.push_back(std::move(s));
    auto it = scripted.find(req.path);
    // A used-up queue counts as no script: with two replies queued, the third request reaches the
    // normal handler.
    if (it == scripted.end() || it->second.empty()) return std::nullopt;
    auto r = it->second.front();
    it->second.pop_front();
    return r;
  }
};

SkinsWorld::SkinsWorld(SkinsWorldOptions options) : opts_(std::move(options)), impl_(std::make_unique<Impl>()) {
  auto& http = impl_->srv.http();
  Impl& w = *impl_;
  auto reply = [](httplib::Response& res, const SkinsReply& r, const char* type = "application/json") {
    res.status = r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    res.set_content(r.body, type);
  };
  // Runs a handler under the lock after recording; a scripted reply wins.
  auto route = [&w, reply](auto handler) {
    // The lock is held until the handler returns, so a handler must not call a public method that
    // locks `m` again. A scripted reply also comes before any token check. The lambdas are
    // captured by value because handlers outlive the constructor.
    return [&w, reply, handler](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(w.m);
      if (auto r = w.note(req)) return reply(res, *r);
      handler(req, res);
    };
  };
  // On failure this has already written the 401 reply, so a caller just returns.
  auto authorized = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + opts_.token) return true;
    res.status = 401;
    res.set_content(R"({"path":"/minecraft/profile","errorType":"UNAUTHORIZED","error":"UNAUTHORIZED","errorMessage":""})",
                    "application/json");
    return false;
  };
  auto profile_reply = [this, reply](httplib::Response& res) { reply(res, {200, profile_json_locked()}); };

  http.Get("/users/profiles/minecraft/([^/]*)", route([&w, reply](const httplib::Request& req, httplib::Response& res) {
             // Names are stored under their lower-case form, so "Steve" and "STEVE" find the same
             // player; the reply carries the spelling given when the player was added.
             auto it = w.players.find(core::strings::ascii_lower(std::string(req.matches[1])));
             if (it == w.players.end())
               return reply(res, {404, R"({"path":"/users/profiles/minecraft/x","errorMessage":"Couldn't find any profile with name x"})"});
             reply(res, {200, nlohmann::json{{"id", it->second.id}, {"name", it->second.name}}.dump()});
           }));
  http.Get("/session/minecraft/profile/([^/]*)", route([&w, reply](const httplib::Request& req, httplib::Response& res) {
             // The map is keyed by name, so an id needs a scan. The id must match as stored,
             // dashes included; an unknown one ends in an empty 204.
             for (const auto& [key, p] : w.players) {
               if (p.id != req.matches[1]) continue;
               // Starts as an object so that a player without skin or cape yields {} rather than
               // null.
               nlohmann::json textures = nlohmann::json::object();
               if (p.skin_url) {
                 textures["SKIN"] = {{"url", *p.skin_url}};
                 // Only slim skins carry metadata; a client has to read its absence as the classic
                 // model.
                 if (p.slim) textures["SKIN"]["metadata"] = {{"model", "slim"}};
               }
               if (p.cape_url) textures["CAPE"] = {{"url", *p.cape_url}};
               nlohmann::json payload{{"timestamp", 1700000000000LL}, {"profileId", p.id}, {"profileName", p.name},
                                      {"textures", textures}};
               // The textures travel as base64 of a JSON text inside this JSON, so a client
               // decodes twice. The extra braces make `properties` a list holding one object.
               nlohmann::json profile{{"id", p.id},
                                      {"name", p.name},
                                      {"properties", {{{"name", "textures"}, {"value", core::base64_encode(payload.dump())}}}},
                                      {"profileActions", nlohmann::json::array()}};
               return reply(res, {200, profile.dump()});
             }
             res.status = 204;
           }));
  http.Get("/texture/([^/]*)", route([&w, reply](const httplib::Request& req, httplib::Response& res) {
             auto it = w.textures.find(req.matches[1]);
             if (it == w.textures.end()) return reply(res, {404, "not found"}, "text/plain");
             reply(res, {200, it->second}, "image/png");
           }));
  http.Get("/minecraft/profile", route([authorized, profile_reply](const httplib::Request& req, httplib::Response& res) {
             if (authorized(req, res)) profile_reply(res);
           }));
  http.Post("/minecraft/profile/skins", route([this, authorized, profile_reply, reply](const httplib::Request& req, httplib::Response& res) {
              if (!authorized(req, res)) return;
              Impl& w = *impl_;
              if (!req.has_file("file") || !req.has_file("variant"))
                return reply(res, {400, R"({"errorMessage":"Missing file or variant"})"});
              auto file = req.get_file_value("file");
              auto variant = req.get_file_value("variant");
              w.uploaded = file.content;
              w.uploaded_variant = variant.content;
              // Stored as variant, then file, whatever order the client sent them in.
              w.upload_parts = {{variant.name, variant.filename, variant.content_type, variant.content},
                                {file.name, file.filename, file.content_type, file.content}};
              // A fresh name for each upload gives a new URL, so older addresses keep serving
              // their old bytes: the first upload is at /texture/upload-1.
              std::string name = "upload-" + std::to_string(++w.uploads);
              w.textures[name] = w.uploaded;
              w.skin_url = base() + "/texture/" + name;
              // Anything other than exactly "slim" counts as classic.
              w.skin_variant = w.uploaded_variant == "slim" ? "SLIM" : "CLASSIC";
              profile_reply(res);
            }));
  http.Delete("/minecraft/profile/skins/active", route([this, authorized, profile_reply](const httplib::Request& req, httplib::Response& res) {
                if (!authorized(req, res)) return;
                // Removing a skin that is already gone also succeeds and returns the profile.
                impl_->skin_url.reset();
                profile_reply(res);
              }));
  http.Put("/minecraft/profile/capes/active", route([this, authorized, profile_reply, reply](const httplib::Request& req, httplib::Response& res) {
             if (!authorized(req, res)) return;
             // With exceptions off, malformed JSON gives a discarded value, which is not an object
             // and so ends in the 400 below.
             auto body = nlohmann::json::parse(req.body, nullptr, false);
             if (!body.is_object() || !body.contains("capeId") || !body["capeId"].is_string())
               return reply(res, {400, R"({"errorMessage":"Invalid request"})"});
             // Only a cape in the player's list can be worn; an unknown id leaves the active cape
             // as it was.
             for (const auto& c : impl_->capes)
               if (c.id == body["capeId"]) {
                 impl_->active_cape = c.id;
                 return profile_reply(res);
               }
             reply(res, {400, R"({"errorMessage":"Cape not owned"})"});
           }));
  http.Delete("/minecraft/profile/capes/active", route([this, authorized, profile_reply](const httplib::Request& req, httplib::Response& res) {
                if (!authorized(req, res)) return;
                impl_->active_cape.reset();
                profile_reply(res);
              }));
  if (!opts_.forward_base.empty()) {
    // Registered without `route`, so the lock is not held while waiting for the other server.
    auto forward = [this](const httplib::Request& req, httplib::Response& res) {
      httplib::Client client(opts_.forward_base);
      client.set_read_timeout(10, 0);
      httplib::Headers headers;
      // Host and Content-Length belong to the incoming connection; the client sets its own for the
      // new request.
      for (const auto& [k, v] : req.headers)
        if (!core::strings::ascii_iequal(k, "Host") && !core::strings::ascii_iequal(k, "Content-Length")) headers.emplace(k, v);
      auto type = req.get_header_value("Content-Type");
      auto r = req.method == "POST" ? client.Post(req.path, headers, req.body, type) : client.Get(req.path, headers);
      // No response at all, such as a refused connection or a timeout, becomes a 502.
      if (!r) {
        res.status = 502;
        return;
      }
      res.status = r->status;
      res.set_content(r->body, r->get_header_value("Content-Type"));
    };
    http.Post("/authentication/(.*)", forward);
    http.Get("/authentication/(.*)", forward);
  }

  // The signed-in player starts with a slim skin and two capes, one worn.
  w.textures["steve-skin"] = skin_png(64, 64, 200, 's');
  w.textures["cape-migrator"] = skin_png(64, 32, 150, 'm');
  w.textures["cape-vanilla"] = skin_png(64, 32, 150, 'v');
  w.skin_url = base() + "/texture/steve-skin";
  w.skin_variant = "SLIM";
  w.capes = {{"cape-migrator-0001", "Migrator", base() + "/texture/cape-migrator"},
             {"cape-vanilla-0002", "Vanilla", base() + "/texture/cape-vanilla"}};
  w.active_cape = "cape-migrator-0001";
  // This public entry is a copy: later uploads and cape changes alter the signed-in state, not
  // what the session lookup returns.
  Impl::Player me{opts_.name, opts_.uuid, w.skin_url, true, w.capes[0].url};
  w.players[core::strings::ascii_lower(opts_.name)] = me;
  // Started last, so no request can meet half-filled state and the setup above needs no lock.
  impl_->srv.start();
}

// Handlers refer to this object and its Impl, so the server stops before either is destroyed.
SkinsWorld::~SkinsWorld() { impl_->srv.stop(); }

std::string SkinsWorld::base() const { return impl_->srv.base(); }

// One address can serve all four roles because their paths do not overlap.
nlohmann::json SkinsWorld::endpoints_json() const {
  return {{"minecraftServices", base()}, {"mojangApi", base()}, {"sessionServer", base()}, {"textures", base()}};
}

state::Endpoints SkinsWorld::endpoints() const {
  state::Endpoints e;
  e.minecraft_services = e.mojang_api = e.session_server = e.textures = base();
  return e;
}

// Reusing a name replaces the bytes behind the same URL. A name containing a slash would not match
// the texture route.
std::string SkinsWorld::add_texture(const std::string& name, const std::string& bytes) {
  std::lock_guard lock(impl_->m);
  impl_->textures[name] = bytes;
  return base() + "/texture/" + name;
}

// Adding a name again, in any case, replaces the earlier player.
void SkinsWorld::add_player(const std::string& name, const std::string& id, std::optional<std::string> skin_url, bool slim,
                            std::optional<std::string> cape_url) {
  std::lock_guard lock(impl_->m);
  impl_->players[core::strings::ascii_lower(name)] = {name, id, std::move(skin_url), slim, std::move(cape_url)};
}

// Appends to replies still waiting for the path, so repeated calls add up.
void SkinsWorld::script(const std::string& path, std::vector<SkinsReply> replies) {
  std::lock_guard lock(impl_->m);
  for (auto& r : replies) impl_->scripted[path].push_back(std::move(r));
}

std::vector<SkinsSeen> SkinsWorld::seen(const std::string& path) const {
  std::lock_guard lock(impl_->m);
  std::vector<SkinsSeen> out;
  for (const auto& s : impl_->seen)
    if (s.path == path) out.push_back(s);
  return out;
}

// Counts scripted and refused requests too, but not forwarded ones.
size_t SkinsWorld::requests() const {
  std::lock_guard lock(impl_->m);
  return impl_->seen.size();
}

std::string SkinsWorld::profile_json() const {
  std::lock_guard lock(impl_->m);
  return profile_json_locked();
}

// The caller holds `m`, which is not recursive; handlers use this because profile_json() would
// lock it a second time.
std::string SkinsWorld::profile_json_locked() const {
  const Impl& w = *impl_;
  nlohmann::json skins = nlohmann::json::array();
  // The list has one skin at most and is empty after a removal.
  if (w.skin_url) skins.push_back({{"id", "skin-" + std::to_string(w.uploads)}, {"state", "ACTIVE"}, {"url", *w.skin_url},
                                   {"textureKey", "k"}, {"variant", w.skin_variant}});
  nlohmann::json capes = nlohmann::json::array();
  // With no active cape the comparison fails for each one, so all are INACTIVE.
  for (const auto& c : w.capes)
    capes.push_back({{"id", c.id}, {"state", w.active_cape == c.id ? "ACTIVE" : "INACTIVE"}, {"url", c.url}, {"alias", c.alias}});
  return nlohmann::json{{"id", opts_.uuid}, {"name", opts_.name}, {"skins", skins}, {"capes", capes}}.dump();
}

// Empty until the first upload that passes the checks; a later one replaces it.
std::string SkinsWorld::uploaded_skin() const {
  std::lock_guard lock(impl_->m);
  return impl_->uploaded;
}

std::vector<SkinsUploadPart> SkinsWorld::upload_parts() const {
  std::lock_guard lock(impl_->m);
  return impl_->upload_parts;
}

std::string SkinsWorld::uploaded_variant() const {
  std::lock_guard lock(impl_->m);
  return impl_->uploaded_variant;
}

}  // namespace qt::test
