#include "runtime/tasks.hpp"

#include "core/log.hpp"

namespace qt::runtime {

TaskPool::TaskPool(size_t max_threads) : max_threads_(max_threads) {}

TaskPool::~TaskPool() {
  stopping_.fire();
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(m_);
  queue_.push_back(std::move(task));
  if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker(); });
  lock.unlock();
  cv_.notify_one();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
  std::unique_lock lock(m_);
  while (true) {
    ++idle_;
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      core::log::error("quarrytide_lib", "Hintergrundaufgabe mit Ausnahme beendet: {}", e.what());
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

}  // namespace qt::runtime
