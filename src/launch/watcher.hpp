#pragma once
// The task that owns a started game: it forwards the game's output, ends the
// game on a stop request, and when the game is over writes the closing line,
// records the play time, clears the busy mark and reports "stopped".

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "launch/logs.hpp"
#include "platform/process.hpp"
#include "runtime/app_handle.hpp"

namespace qt::runtime {
class StopSignal;
}

namespace qt::launch {

// After the game process has ended, how long its output readers get to reach
// the end of their pipes. A process the game started may have inherited the
// pipes and keep them open; past this, the readers take what is already in
// the pipes and stop, so the instance does not stay busy for ever.
inline constexpr std::chrono::milliseconds kReaderGraceAfterExit{2000};

struct WatchedGame {
  runtime::AppHandle app;
  std::shared_ptr<platform::ChildProcess> process;
  platform::UniqueFd stdout_pipe;
  platform::UniqueFd stderr_pipe;
  std::string instance_id;
  std::shared_ptr<LauncherLog> log;
  std::shared_ptr<runtime::StopSignal> stop;  // the one stored in the busy map
  int64_t started_at = 0;            // Unix seconds, right after the start
  std::string secret;                // the access token, masked in every output line
  std::chrono::milliseconds reader_grace = kReaderGraceAfterExit;
};

// Starts watch_game_process as a long wait of the worker pool; nobody waits for it.
void spawn_game_watcher(WatchedGame game);
// The watcher's body; blocks until the game is over and reported.
void watch_game_process(WatchedGame game);

}  // namespace qt::launch
