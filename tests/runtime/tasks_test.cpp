// The worker pool: short work within its bound and in order, idle workers
// that retire, long waits beside the bound, and tasks that throw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/tasks.hpp"

namespace qt::runtime {
namespace {

using namespace std::chrono_literals;

// Threads of this process, as the system counts them.
size_t process_threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Polls `done` for up to `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(TaskPool, FortyCallsStayWithinTheBoundAndTheThreadsRetireOnceIdle) {
  const size_t before = process_threads();
  TaskPool pool(8, 100ms);
  std::atomic<int> now{0}, most{0}, answered{0};
  for (int i = 0; i < 40; ++i)
    pool.spawn([&] {
      int n = ++now;
      for (int m = most; n > m && !most.compare_exchange_weak(m, n);) {
      }
      std::this_thread::sleep_for(10ms);
      --now;
      ++answered;
    });
  pool.wait_idle();
  EXPECT_EQ(answered, 40);
  EXPECT_GE(most, 2) << "the calls ran side by side";
  EXPECT_LE(most, 8);
  EXPECT_LE(process_threads(), before + 8);
  // Idle for the timeout: every worker ends, and the process is back where it was.
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  EXPECT_TRUE(eventually([&] { return process_threads() == before; })) << process_threads() << " vs " << before;

  // A retired pool takes work again, with new workers.
  std::atomic<bool> ran{false};
  pool.spawn([&] { ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(ran);
}

TEST(TaskPool, WorkBeyondTheBoundWaitsItsTurnInOrder) {
  TaskPool pool(1, 1000ms);
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 6; ++i)
    pool.spawn([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
    });
  pool.wait_idle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(TaskPool, FortyLongWaitsDoNotStopShortWork) {
  TaskPool pool(2, 50ms);
  StopSignal release;
  std::atomic<int> waits_started{0};
  // A game watcher's shape: a wait that starts further waits and needs them
  // to end (its output readers) while every other wait still blocks.
  std::atomic<bool> readers_done{false};
  pool.spawn_waiting([&] {
    StopSignal reader_ended;
    pool.spawn_waiting([&] { reader_ended.fire(); });
    readers_done = reader_ended.wait_for(5s);
  });
  for (int i = 0; i < 40; ++i)
    pool.spawn_waiting([&] {
      ++waits_started;
      release.wait_for(30s);
    });
  ASSERT_TRUE(eventually([&] { return waits_started == 40; }));

  std::atomic<int> short_done{0};
  for (int i = 0; i < 10; ++i) pool.spawn([&] { ++short_done; });
  EXPECT_TRUE(eventually([&] { return short_done == 10; })) << "short work stood behind the waits";
  EXPECT_TRUE(eventually([&] { return readers_done.load(); }));

  release.fire();
  pool.wait_idle();
  // Waits end with their threads; the workers retire once idle.
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

TEST(TaskPool, ATaskThatThrowsEndsAloneAndTheWorkerGoesOn) {
  TaskPool pool(1, 1000ms);
  std::atomic<int> ran{0};
  pool.spawn([] { throw std::runtime_error("kaputt"); });
  pool.spawn([] { throw 7; });
  pool.spawn_waiting([] { throw std::runtime_error("auch kaputt"); });
  pool.spawn([&] { ++ran; });
  pool.spawn_waiting([&] { ++ran; });
  pool.wait_idle();
  EXPECT_EQ(ran, 2);
}

TEST(TaskPool, DestructionEndsAWatcherThatWaitsForTheStopRequest) {
  std::atomic<bool> ended{false};
  {
    TaskPool pool(2, 1000ms);
    pool.spawn_waiting([&] {
      while (!pool.stopping().wait_for(10ms)) {
      }
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace qt::runtime
