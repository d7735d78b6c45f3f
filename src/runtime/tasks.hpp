#pragma once
// The worker pool that runs asynchronous commands, downloads and watchers.
// Work on it may block (network, disk, waiting for a game); when every worker
// is busy a new one is started, so one blocked task never starves another.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/stop_signal.hpp"

namespace qt::runtime {

class TaskPool {
 public:
  explicit TaskPool(size_t max_threads = 256);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no task is queued or running.
  void wait_idle();

  // Fired when the owner starts to shut down (request_stop, or the
  // destructor). Work that would otherwise run for ever, such as a folder
  // watcher, waits on it between passes and ends once it fires.
  StopSignal& stopping() { return stopping_; }
  void request_stop() { stopping_.fire(); }

 private:
  void worker();

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t running_ = 0;
  size_t max_threads_;
  bool stop_ = false;
  StopSignal stopping_;
};

}  // namespace qt::runtime
