#pragma once
// Test pieces for the skin commands: PNG images of any size and dimensions,
// calling a command by name in this process, and (SkinsWorld) loopback
// stand-ins of the name lookup, the session server, the texture host and the
// services' skin and cape endpoints.

#include <cstdint>
#include <string>

#include "commands/dispatcher.hpp"
#include "support/png_writer.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/events.hpp"
#include "runtime/tasks.hpp"
#include "state/app_state.hpp"

namespace qt::test {

// A PNG head (signature, IHDR of the given size) filled up to `total` bytes;
// `seed` varies the filler so images of equal size differ.
inline std::string skin_png(uint32_t width, uint32_t height, size_t total = 128, char seed = 'x') {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  if (s.size() < total) s.append(total - s.size(), seed);
  return s;
}

// A real 64×64 skin texture (RGBA PNG): the body's front in `body`, the
// head's front in a skin tone, every other part of the base layer in `rest`;
// a slim one leaves the columns that slim arms do not use transparent.
std::string skin_texture(Rgba body, Rgba rest, bool slim);
// A real 64×32 cape texture whose outer face is `colour`.
std::string cape_texture(Rgba colour);

struct CommandAnswer {
  bool ok = false;
  std::string json;  // the JSON text of the result, or the error as a JSON string
  // The error text itself (the JSON string unwrapped).
  std::string error() const { return ok ? std::string() : nlohmann::json::parse(json).get<std::string>(); }
  nlohmann::json value() const { return nlohmann::json::parse(json); }
};

// Runs one command by name against a state, waiting for an asynchronous one.
class CommandRunner {
 public:
  explicit CommandRunner(state::AppState& state) : app_{state, events_, pool_} {}
  CommandAnswer operator()(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    CommandAnswer out;
    commands::Call c{cmd, std::move(args), false, [&](bool ok, std::string t) { out = {ok, std::move(t)}; }};
    if (!commands::invoke_handler(app_, std::move(c))) return {false, nlohmann::json("no such command").dump()};
    pool_.wait_idle();
    return out;
  }

 private:
  runtime::NullEventSink events_;
  runtime::TaskPool pool_;
  runtime::AppHandle app_;
};

}  // namespace qt::test

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qt::test {

class MockServer;

// One request a stand-in saw.
struct SkinsSeen {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;  // names as sent
  std::string header(const std::string& name) const;
};

// One part of the last skin upload, as the stand-in read it.
struct SkinsUploadPart {
  std::string name, filename, content_type, content;
  bool operator==(const SkinsUploadPart&) const = default;
};

struct SkinsReply {
  int status = 200;
  std::string body;
  std::string location;  // sent as the Location header when not empty (redirects)
};

struct SkinsWorldOptions {
  std::string token = "mc-access-skins";  // the bearer token the services accept
  std::string uuid = "0123456789abcdef0123456789abcdef";
  std::string name = "Steve";
  // Paths under /authentication/ are passed on to this base (the sign-in
  // stand-in), so the services' entry can point here.
  std::string forward_base;
};

// Stand-ins of the Mojang name lookup (/users/profiles/minecraft/{name}), the
// session server (/session/minecraft/profile/{id}), the texture host
// (/texture/{name}) and the services' profile with its skin and cape changes
// (/minecraft/profile…), all on one loopback server. Known players are the
// signed-in player plus those added with add_player; the services keep the
// signed-in player's skin and cape and change them as asked.
class SkinsWorld {
 public:
  explicit SkinsWorld(SkinsWorldOptions options = {});
  ~SkinsWorld();

  std::string base() const;
  nlohmann::json endpoints_json() const;  // minecraftServices, mojangApi, sessionServer, textures
  state::Endpoints endpoints() const;

  // Serves an image at /texture/{name}; answers its URL.
  std::string add_texture(const std::string& name, const std::string& bytes);
  // A player for the name lookup and the session server; no skin URL: the default skin.
  void add_player(const std::string& name, const std::string& id, std::optional<std::string> skin_url, bool slim,
                  std::optional<std::string> cape_url = std::nullopt);

  // Scripted replies for a path, taken before the default behaviour.
  void script(const std::string& path, std::vector<SkinsReply> replies);
  std::vector<SkinsSeen> seen(const std::string& path) const;
  size_t requests() const;

  // The signed-in player's state at the services.
  std::string profile_json() const;
  const SkinsWorldOptions& options() const { return opts_; }
  std::string uploaded_skin() const;  // bytes of the last upload
  std::string uploaded_variant() const;
  std::vector<SkinsUploadPart> upload_parts() const;  // variant, then file

 private:
  std::string profile_json_locked() const;
  struct Impl;
  SkinsWorldOptions opts_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qt::test
