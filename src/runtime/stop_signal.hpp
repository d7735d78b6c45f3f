#pragma once
// A one-shot request to stop, shared between the one who asks and the work that stops.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qt::runtime {

// A one-shot request to stop: one side fires it, the other waits or polls.
class StopSignal {
 public:
  void fire() {
    {
      std::lock_guard lock(m_);
      fired_ = true;
    }
    cv_.notify_all();
  }
  bool fired() const {
    std::lock_guard lock(m_);
    return fired_;
  }
  // True when fired within the timeout.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, d, [this] { return fired_; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace qt::runtime
