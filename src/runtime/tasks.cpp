#include "runtime/tasks.hpp"

#include "core/log.hpp"

namespace qt::runtime {

namespace {

// A task's exception ends the task, never the thread or the process.
void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    core::log::error("quarrytide_lib", "Hintergrundaufgabe mit Ausnahme beendet: {}", e.what());
  } catch (...) {
    core::log::error("quarrytide_lib", "Hintergrundaufgabe mit Ausnahme beendet: unbekannte Ausnahme");
  }
}

}  // namespace

TaskPool::TaskPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
  stopping_.fire();
  {
    std::unique_lock lock(m_);
    stop_ = true;
    cv_.notify_all();
    // Workers finish the queue first; long waits end when what they wait for ends.
    idle_cv_.wait(lock, [this] { return workers_.empty() && waiters_.empty(); });
  }
  join_retired();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_threads_) {
      auto self = workers_.emplace(workers_.end());
      // The new thread takes m_ before it looks at anything, so the
      // assignment below is complete by then.
      *self = std::thread([this, self] { worker(self); });
    }
  }
  cv_.notify_one();
  join_retired();
}

void TaskPool::spawn_waiting(std::function<void()> task) {
  {
    std::lock_guard lock(m_);
    ++waiting_;
    auto self = waiters_.emplace(waiters_.end());
    *self = std::thread([this, self, task = std::move(task)]() mutable { waiting(self, std::move(task)); });
  }
  join_retired();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_);
  idle_cv_.wait(lock, [this] { return idle_locked(); });
}

size_t TaskPool::thread_count() {
  join_retired();
  std::lock_guard lock(m_);
  return workers_.size() + waiters_.size();
}

void TaskPool::retire(Threads& from, Threads::iterator self) {
  retired_.splice(retired_.end(), from, self);
  idle_cv_.notify_all();
}

void TaskPool::join_retired() {
  Threads done;
  {
    std::lock_guard lock(m_);
    done.splice(done.end(), retired_);
  }
  for (auto& t : done) {
    if (!t.joinable()) continue;
    // Only a thread that has finished its work retires, so none joins itself.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

void TaskPool::worker(Threads::iterator self) {
  std::unique_lock lock(m_);
  while (true) {
    ++idle_;
    cv_.wait_for(lock, idle_timeout_, [this] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {  // stopping, or nothing to do for the whole idle timeout
      retire(workers_, self);
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    run_logged(task);
    task = nullptr;  // what the task held goes before the worker waits again
    lock.lock();
    --running_;
    if (idle_locked()) idle_cv_.notify_all();
  }
}

void TaskPool::waiting(Threads::iterator self, std::function<void()> task) {
  run_logged(task);
  task = nullptr;
  std::lock_guard lock(m_);
  --waiting_;
  retire(waiters_, self);
}

}  // namespace qt::runtime
