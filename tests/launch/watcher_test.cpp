// The game's watcher, in process, with small shell scripts standing in for the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "core/time.hpp"
#include "instances/busy.hpp"
#include "instances/records.hpp"
#include "launch/watcher.hpp"
#include "support/temp_home.hpp"

namespace qt::launch {
namespace {

// Runs the game watcher on real shell processes and checks what it reports, logs and stores when
// they end. A test calls start(), which marks the instance busy, spawns the script and hands the
// process, its pipes and a stop signal to the watcher; events arrive in this sink, where stopped()
// blocks until the end is announced. The busy map, log lines and instance row are read after that.
// One mutex guards the event list, since events can come from other threads than the test's.
struct Events final : runtime::EventSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, core::json::ordered>> all;
  void emit(std::string_view name, core::json::ordered payload) override {
    {
      std::lock_guard lock(m);
      all.emplace_back(std::string(name), std::move(payload));
    }
    cv.notify_all();
  }
  // Waits for "game-state" "stopped"; returns its payload.
  core::json::ordered stopped(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m);
    core::json::ordered found;
    // The condition is tested before the first sleep, so an end reported earlier is not missed. On
    // timeout the result stays null and the caller's comparison fails instead of the test hanging.
    cv.wait_for(lock, limit, [&] {
      for (auto& [n, p] : all)
        if (n == "game-state" && p["state"] == "stopped") {
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> log_lines() {
    std::lock_guard lock(m);
    std::vector<std::string> out;
    for (auto& [n, p] : all)
      if (n == "game-log") out.push_back(p["stream"].get<std::string>() + "|" + p["line"].get<std::string>());
    return out;
  }
};

class GameWatcher : public testing::Test {
 protected:
  // Members are destroyed in reverse order: the app handle goes before the pool, sink and state it
  // was built from, and the temporary folder goes last.
  test::TempHome home;
  std::unique_ptr<state::AppState> state;
  Events events;
  runtime::TaskPool pool;
  std::unique_ptr<runtime::AppHandle> app;
  state::Instance instance;

  void SetUp() override {
    auto s = state::AppState::create(home.data_dir(), home.config_dir());
    ASSERT_TRUE(s) << s.error().display();
    state = std::move(*s);
    app = std::make_unique<runtime::AppHandle>(runtime::AppHandle{*state, events, pool});
    state::InstanceSettings settings;
    settings.name = "Welt";
    settings.mc_version = "1.21.1";
    auto i = instances::create_instance(*state, settings);
    ASSERT_TRUE(i) << i.error().display();
    instance = *i;
  }
  // stopped() returns as soon as the event is in, when a task may still be using the state or the
  // sink, so the pool has to drain before they are destroyed.
  void TearDown() override { pool.wait_idle(); }

  // Starts the script as the game and hands it to a watcher; returns the stop signal.
  std::shared_ptr<runtime::StopSignal> start(const std::string& script, int64_t started_at, bool stop_first = false,
                                             std::chrono::milliseconds grace = launch::kReaderGraceAfterExit) {
    auto signal = std::make_shared<runtime::StopSignal>();
    {
      auto busy = state->busy.lock();
      // The busy map and the watcher share one signal, which lets a test stop the game through
      // instance_kill with just the state and the id. The scope gives the lock back before the
      // watcher starts.
      instances::busy_map_insert(*busy, instance.id, signal);
    }
    if (stop_first) signal->fire();
    auto log = launch::LauncherLog::create(home.root() / "run.log");
    EXPECT_TRUE(log);
    (*log)->write_line("[QUARRYTIDE] opening");
    auto spawned = platform::ChildProcess::spawn("/bin/sh", {"-c", script}, home.root());
    EXPECT_TRUE(spawned);
    launch::spawn_game_watcher(launch::WatchedGame{*app, spawned->process, std::move(spawned->stdout_pipe),
                                                   std::move(spawned->stderr_pipe), instance.id, *log, signal,
                                                   started_at, "TOKEN", grace});
    return signal;
  }
  bool busy() { return state->busy.lock()->contains(instance.id); }
};

TEST_F(GameWatcher, GameEndingByItselfIsReportedAfterAllItsOutput) {
  // Five seconds in the past, so the stored play time must be at least 5; the upper bound of 30
  // leaves room for a slow machine.
  int64_t started = core::unix_now() - 5;
  start("echo out-1; echo 'err TOKEN' >&2; echo out-2; exit 3", started);
  auto stopped = events.stopped();
  EXPECT_EQ(core::json::dump(stopped), R"({"instanceId":")" + instance.id + R"(","state":"stopped","exitCode":3,"error":null})");
  EXPECT_FALSE(busy());
  auto lines = events.log_lines();
  // Two stdout lines, one stderr line and the closing launcher line. Order is checked within
  // stdout and for the last line, not between the two pipes, which are independent.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "launcher|[QUARRYTIDE] Spiel beendet (Code 3)");
  auto out1 = std::find(lines.begin(), lines.end(), "stdout|out-1");
  auto out2 = std::find(lines.begin(), lines.end(), "stdout|out-2");
  EXPECT_LT(out1, out2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "stderr|err ********"), lines.end());
  pool.wait_idle();
  auto log = test::read_file(home.root() / "run.log");
  EXPECT_TRUE(log.starts_with("[QUARRYTIDE] opening\n"));
  EXPECT_TRUE(log.ends_with("[QUARRYTIDE] Spiel beendet (Code 3)\n"));
  EXPECT_EQ(log.find("TOKEN"), std::string::npos);
  auto row = state::load_instance(*state, instance.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->last_played_at, started);
  EXPECT_GE(row->play_time_secs, 5);
  EXPECT_LE(row->play_time_secs, 30);
}

TEST_F(GameWatcher, StopRequestedBeforeTheWatcherWaitsEndsTheGameWithCodeOne) {
  // With exec, sleep takes over the shell's process, so ending that process leaves no child
  // holding the pipes for 30 seconds.
  start("echo started; exec sleep 30", core::unix_now(), /*stop_first=*/true);
  auto stopped = events.stopped();
  EXPECT_EQ(stopped["exitCode"], 1);
  EXPECT_EQ(events.log_lines().back(), "launcher|[QUARRYTIDE] Spiel beendet (Code 1)");
  EXPECT_FALSE(busy());
}

TEST_F(GameWatcher, StopWhileRunningAndClockSetBack) {
  // The end lies about 3600 seconds before the start; the play time must be stored as 0, not as a
  // negative number.
  int64_t future = core::unix_now() + 3600;  // the clock went back since the start
  auto signal = start("exec sleep 30", future);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(instances::instance_kill(*state, instance.id));
  EXPECT_EQ(events.stopped()["exitCode"], 1);
  auto row = state::load_instance(*state, instance.id);
  EXPECT_EQ(row->play_time_secs, 0);
  EXPECT_EQ(row->last_played_at, future);
}

TEST_F(GameWatcher, ProcessThatInheritedThePipesDoesNotKeepTheInstanceBusy) {
  // The game starts a helper that keeps both output pipes open and then exits.
  start("sleep 30 & echo helper $!; echo bye >&2; exit 0", core::unix_now(), false, std::chrono::milliseconds(300));
  // The helper holds the pipes for 30 seconds, so waiting for their end would break the 5 second
  // limit; the 300 ms grace has to cut the reading short.
  auto t0 = std::chrono::steady_clock::now();
  auto stopped = events.stopped(std::chrono::seconds(10));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(stopped["exitCode"], 0);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(busy());
  auto lines = events.log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "stderr|bye"), lines.end());
  EXPECT_EQ(lines.back(), "launcher|[QUARRYTIDE] Spiel beendet (Code 0)");
  // End the helper we caused, by its id.
  for (const auto& l : lines)
    if (l.starts_with("stdout|helper ")) ::kill(std::stoi(l.substr(14)), SIGKILL);
}

TEST_F(GameWatcher, PlayTimeThatCannotBeSavedStillEndsTheGame) {
  {
    auto db = state->db.lock();
    // With the table renamed, saving the play time fails. The end must still be reported and the
    // busy entry removed, or the instance could not be started again.
    ASSERT_TRUE(db->exec("ALTER TABLE instances RENAME TO instances_gone"));
  }
  start("exit 0", core::unix_now());
  EXPECT_EQ(events.stopped()["exitCode"], 0);
  EXPECT_FALSE(busy());
}

}  // namespace
}  // namespace qt::launch
