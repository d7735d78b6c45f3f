#include "launch/watcher.hpp"

#include <condition_variable>
#include <mutex>

#include "core/log.hpp"
#include "core/time.hpp"
#include "state/app_state.hpp"
#include "instances/busy.hpp"
#include "instances/events.hpp"
#include "state/instance_store.hpp"

namespace qt::launch {

namespace {

constexpr std::string_view kTarget = "quarrytide_lib::launch";

// Counts the readers still running.
struct ReadersDone {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;

  void finished() {
    {
      std::lock_guard lock(m);
      --running;
    }
    cv.notify_all();
  }
  bool wait_for(std::chrono::milliseconds d) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, d, [this] { return running == 0; });
  }
  void wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return running == 0; });
  }
};

}  // namespace

void spawn_game_watcher(WatchedGame game) {
  auto shared = std::make_shared<WatchedGame>(std::move(game));
  shared->app.tasks.spawn_waiting([shared] { watch_game_process(std::move(*shared)); });
}

void watch_game_process(WatchedGame game) {
  runtime::AppHandle& app = game.app;
  auto cancel = std::make_shared<ReaderCancel>();
  auto done = std::make_shared<ReadersDone>();

  // 1. One reader per output stream.
  std::pair<platform::UniqueFd*, const char*> streams[] = {{&game.stdout_pipe, "stdout"}, {&game.stderr_pipe, "stderr"}};
  for (auto& [pipe, name] : streams) {
    if (!*pipe) continue;
    auto target = std::make_shared<GameLogTarget>(GameLogTarget{app.events, game.instance_id, name, game.log, game.secret});
    auto fd = std::make_shared<platform::UniqueFd>(std::move(*pipe));
    {
      std::lock_guard lock(done->m);
      ++done->running;
    }
    app.tasks.spawn_waiting([target, fd, cancel, done] {
      read_game_stream(*target, std::move(*fd), cancel.get());
      done->finished();
    });
  }

  // 2. The exit or the stop request, whichever comes first. The end of the
  // process is turned into a wake-up of the same signal; whether the process
  // had ended tells the two apart afterwards.
  auto process = game.process;
  auto stop = game.stop;
  app.tasks.spawn_waiting([process, stop] {
    (void)process->wait();
    stop->fire();
  });
  while (!stop->wait_for(std::chrono::hours(1))) {
  }

  // 3. A stop request ends a game that still runs; one that ended by itself keeps its code.
  if (!process->finished()) process->stop();
  core::Result<int> outcome = process->wait();

  // 4. The readers reach the end of their pipes, or are stopped after the grace period.
  if (!done->wait_for(game.reader_grace)) {
    cancel->cancel();
    done->wait();
  }

  // 5.-7. The closing line.
  std::string code = outcome ? std::to_string(*outcome) : "?";
  std::string closing = "[QUARRYTIDE] Spiel beendet (Code " + code + ")";
  game.log->write_line(closing);
  game.log->flush();
  emit_game_log(app.events, game.instance_id, closing, std::nullopt, "launcher");

  // 8. Play time, counted from the start; a clock set back adds nothing.
  int64_t played = core::unix_now() - game.started_at;
  if (played < 0) played = 0;
  auto saved = [&]() -> core::Status {
    auto db = app.state.db.lock();
    return state::record_play_session(*db, game.instance_id, game.started_at, played);
  }();
  if (!saved) core::log::warn(kTarget, "Spielzeit konnte nicht gespeichert werden: {}", saved.error().display());

  // 9. Idle again before anyone hears of it.
  instances::end_work(app.state, game.instance_id);

  // 10. "stopped" with the exit code, or with the failure to wait.
  if (outcome)
    instances::emit_game_state(app.events, game.instance_id, "stopped", *outcome);
  else
    instances::emit_game_state(app.events, game.instance_id, "stopped", std::nullopt, outcome.error().display());
}

}  // namespace qt::launch
