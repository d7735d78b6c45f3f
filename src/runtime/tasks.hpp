#pragma once
// The worker pool that runs asynchronous commands, downloads and watchers.
//
// Two kinds of work:
// - short work (spawn): asynchronous commands and anything that ends by
//   itself. At most `max_threads` workers run it; further tasks wait in
//   order until one is free. A worker that found nothing to do for
//   `idle_timeout` ends, so a quiet application holds no idle threads.
// - long waits (spawn_waiting): work that waits for something outside the
//   program for an open-ended time (a game and its output, the sign-in poll,
//   the Downloads watcher). Each runs on a thread of its own that ends with
//   it, outside the bound, so waits never take the places of short work and
//   a wait that needs another wait (a game watcher and its readers) never
//   queues behind it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/stop_signal.hpp"

namespace qt::runtime {

class TaskPool {
 public:
  static constexpr size_t kDefaultMaxThreads = 32;
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{30000};

  explicit TaskPool(size_t max_threads = kDefaultMaxThreads,
                    std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Short work, on one of at most max_threads workers.
  void spawn(std::function<void()> task);
  // A long wait, on a thread of its own outside the bound.
  void spawn_waiting(std::function<void()> task);
  // Blocks until no task of either kind is queued or running.
  void wait_idle();

  // Threads the pool holds right now, both kinds (retired ones not counted).
  size_t thread_count();

  // Fired when the owner starts to shut down (request_stop, or the
  // destructor). Work that would otherwise run for ever, such as a folder
  // watcher, waits on it between passes and ends once it fires.
  StopSignal& stopping() { return stopping_; }
  void request_stop() { stopping_.fire(); }

 private:
  using Threads = std::list<std::thread>;
  void worker(Threads::iterator self);
  void waiting(Threads::iterator self, std::function<void()> task);
  // A thread that is about to end hands itself over for joining. Caller holds m_.
  void retire(Threads& from, Threads::iterator self);
  // Joins the threads that retired. Called without m_.
  void join_retired();
  bool idle_locked() const { return queue_.empty() && running_ == 0 && waiting_ == 0; }

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  Threads workers_;   // short-work workers, live
  Threads waiters_;   // long waits, live
  Threads retired_;   // ended or ending, not yet joined
  size_t idle_ = 0;
  size_t running_ = 0;
  size_t waiting_ = 0;
  size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  bool stop_ = false;
  StopSignal stopping_;
};

}  // namespace qt::runtime
