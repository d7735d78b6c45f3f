#pragma once
// Test pieces for the skin commands: PNG images of any size and dimensions,
// calling a command by name in this process, and (SkinsWorld) loopback
// stand-ins of the name lookup, the session server, the texture host and the
// services' skin and cape endpoints.

#include <cstdint>
#include <string>

#include "commands/dispatcher.hpp"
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
