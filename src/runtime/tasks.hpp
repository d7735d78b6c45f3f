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
};

}  // namespace qt::runtime
