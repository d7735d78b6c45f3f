// Game launch figures, in process, with the Java stand-in of the tests as the
// game and the loopback mirror as the vendor's hosts:
//   - time from instance_launch to "running" for an installed instance, beside
//     a bare spawn of the same Java command line (what a shell does);
//   - "game-log" throughput with a stand-in printing N lines as fast as it can,
//     every event serialised as the window's bridge does, beside the same
//     program piped into `wc -l`; and the launcher's peak memory after a tenth
//     of the lines and after all of them (flat when both are equal).
//
// Needs the Secret Service (the account's token is kept there), as the tests:
//   dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null;
//                              build/bench/bench_launch [lines] [launches]'
// Defaults: 200000 lines, 10 launches.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>

#include "accounts/accounts.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "instances/records.hpp"
#include "launch/launch.hpp"
#include "support/standin.hpp"
#include "platform/secret_store.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace qt;
using Clock = std::chrono::steady_clock;

namespace {

// Collects what the page would get: every event serialised once.
struct Sink final : runtime::EventSink {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<uint64_t> game_log{0}, bytes{0};
  std::atomic<int64_t> first_line_ns{0}, last_line_ns{0};
  std::optional<Clock::time_point> running, stopped;
  std::optional<int> exit_code;
  void emit(std::string_view name, core::json::ordered payload) override {
    auto text = core::json::dump(payload);
    bytes += text.size();
    if (name == "game-log") {
      auto now = Clock::now().time_since_epoch().count();
      int64_t zero = 0;
      if (payload["stream"] == "stdout") {
        first_line_ns.compare_exchange_strong(zero, now);
        last_line_ns = now;
      }
      ++game_log;
      return;
    }
    if (name != "game-state") return;
    std::lock_guard lock(m);
    if (payload["state"] == "running") running = Clock::now();
    if (payload["state"] == "stopped") {
      stopped = Clock::now();
      if (payload["exitCode"].is_number()) exit_code = payload["exitCode"].get<int>();
    }
    cv.notify_all();
  }
  void reset() {
    std::lock_guard lock(m);
    running.reset();
    stopped.reset();
    exit_code.reset();
    game_log = 0;
    bytes = 0;
    first_line_ns = 0;
    last_line_ns = 0;
  }
  void wait_stopped() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return stopped.has_value(); });
  }
};

long peak_rss_kib() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void set_jvm_args(state::AppState& state, const std::string& id, const std::string& args) {
  auto db = state.db.lock();
  auto st = db->prepare("UPDATE instances SET jvm_args = ?1 WHERE id = ?2");
  if (st) {
    st->bind(1, args).bind(2, id);
    (void)st->run();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
  const int launches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  auto java = test::machine_java();
  if (!java) {
    fmt::print(stderr, "no JDK found\n");
    return 1;
  }

  test::TempHome home;
  test::MirrorSpec spec;
  spec.versions = {test::derived_version_document(home.root())};
  spec.client_jar = test::standin_jar();
  test::LoopbackMirror mirror(spec);

  auto created = state::AppState::create(home.data_dir(), home.config_dir());
  if (!created) {
    fmt::print(stderr, "state: {}\n", created.error().display());
    return 1;
  }
  auto& state = **created;
  mirror.apply_to(state.endpoints);
  Sink sink;
  runtime::TaskPool pool;
  runtime::AppHandle app{state, sink, pool};

  const std::string uuid = core::random::hex(16);
  auth::MinecraftLogin login;
  login.uuid = uuid;
  login.name = "Bench";
  login.access_token = "mc-" + core::random::hex(24);
  login.refresh_token = "rt-" + core::random::hex(8);
  login.expires_at = core::unix_now() + 86400;
  if (auto s = accounts::save_account(state, login, true); !s) {
    fmt::print(stderr, "account: {} (run inside a D-Bus session with an unlocked keyring)\n", s.error().display());
    return 1;
  }

  state::InstanceSettings settings;
  settings.name = "Bench";
  settings.mc_version = "1.21.11";
  settings.java_path = java->string();
  settings.memory_min_mb = 64;
  settings.memory_max_mb = 512;
  settings.jvm_args = "-Dstandin.mode=exit";
  auto instance = instances::create_instance(state, settings);
  if (!instance) return 1;
  const std::string id = instance->id;

  auto launch_once = [&](double& to_running_ms, double& run_ms) {
    sink.reset();
    auto t0 = Clock::now();
    auto r = launch::instance_launch(app, id, std::nullopt);
    if (!r) {
      fmt::print(stderr, "launch: {}\n", r.error().display());
      std::exit(1);
    }
    sink.wait_stopped();
    pool.wait_idle();
    to_running_ms = ms_between(t0, *sink.running);
    run_ms = ms_between(*sink.running, *sink.stopped);
  };

  fmt::print("bench_launch: Java {}, {} lines, {} launches\n\n", java->string(), lines, launches);

  // ---- launch to "running" ------------------------------------------------------
  double first_ms, run_ms;
  launch_once(first_ms, run_ms);
  fmt::print("{:<58} {:>10.1f} ms\n", "first launch to \"running\" (installs 1.21.11 from the mirror)", first_ms);
  std::vector<double> times;
  for (int i = 0; i < launches; ++i) {
    double t, r;
    launch_once(t, r);
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  fmt::print("{:<58} {:>10.1f} ms (min {:.1f}, max {:.1f})\n", "installed instance: instance_launch to \"running\", median",
             times[times.size() / 2], times.front(), times.back());

  // The same Java command line started directly, as a shell would.
  {
    std::vector<double> bare;
    for (int i = 0; i < launches; ++i) {
      auto t0 = Clock::now();
      auto s = platform::ChildProcess::spawn(*java, {"-cp", (home.data_dir() / "meta/versions/1.21.11/1.21.11.jar").string(),
                                                     "-Dstandin.mode=exit", "net.minecraft.client.main.Main"},
                                             home.root());
      auto t1 = Clock::now();
      if (!s) return 1;
      char buf[4096];
      while (::read(s->stdout_pipe.get(), buf, sizeof buf) > 0) {
      }
      (void)s->process->wait();
      bare.push_back(ms_between(t0, t1));
    }
    std::sort(bare.begin(), bare.end());
    fmt::print("{:<58} {:>10.1f} ms\n", "bare spawn of java (what a shell does), median", bare[bare.size() / 2]);
  }

  // ---- game-log throughput and peak memory --------------------------------------
  fmt::print("\n");
  long rss_start = peak_rss_kib();
  for (int n : {lines / 10, lines}) {
    set_jvm_args(state, id, fmt::format("-Dstandin.mode=flood -Dstandin.lines={}", n));
    double to_running, flood_ms;
    launch_once(to_running, flood_ms);
    uint64_t got = sink.game_log.load();
    double lines_ms = (sink.last_line_ns - sink.first_line_ns) / 1e6;
    fmt::print("{:<58} {:>10.1f} ms  ({} game-log events, {:.1f} MiB of JSON)\n",
               fmt::format("{} lines: \"running\" to \"stopped\"", n), flood_ms, got, sink.bytes.load() / 1048576.0);
    fmt::print("{:<58} {:>10.1f} ms  {:>9.0f} lines/s, peak RSS {} KiB\n", "  first to last game line", lines_ms,
               n / (lines_ms / 1000.0), peak_rss_kib());
  }
  fmt::print("{:<58} {:>10} KiB before the floods\n", "peak RSS", rss_start);

  // The same program piped into wc -l, as a terminal user would watch it.
  {
    std::string cmd = fmt::format("'{}' -Dstandin.mode=flood -Dstandin.lines={} -cp '{}' net.minecraft.client.main.Main | wc -l >/dev/null",
                                  java->string(), lines, (home.data_dir() / "meta/versions/1.21.11/1.21.11.jar").string());
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    fmt::print("{:<58} {:>10.1f} ms (java start included; rc {})\n", fmt::format("java ... | wc -l, {} lines", lines),
               ms_between(t0, Clock::now()), rc);
  }

  (void)platform::delete_secret(accounts::ms_refresh_secret_name(uuid));
  (void)platform::delete_secret(accounts::mc_access_secret_name(uuid));
  return 0;
}
