/*
 * post() fills a queue that loop() empties on the worker's own thread; one mutex guards the queue
 * and both flags. Jobs run outside that lock, so a running job may itself call post(). stop_ alone
 * still lets the queue drain, while closed_ also refuses new jobs.
 */
#include "shell/serial_worker.hpp"

#include <exception>

#include "core/log.hpp"

namespace qt::shell {

SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_one();
  // After close() the thread is already joined, and joining again would throw.
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_);
    if (closed_) return;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void SerialWorker::close() {
  {
    std::lock_guard lock(m_);
    closed_ = stop_ = true;
    queue_.clear();
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // An empty queue here means stop_ is set.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      core::log::error("quarrytide_lib::shell", "a synchronous command failed: {}", e.what());
    } catch (...) {
      core::log::error("quarrytide_lib::shell", "a synchronous command failed");
    }
  }
}

}  // namespace qt::shell
