#pragma once
// A value shared between threads, reached only through a guard that holds its lock.

#include <mutex>
#include <utility>

namespace qt::runtime {

// A value used under a blocking lock; the lock is held only while the guard lives.
template <class T>
class Locked {
 public:
  template <class... A>
  explicit Locked(A&&... a) : value_(std::forward<A>(a)...) {}

  class Guard {
   public:
    Guard(std::mutex& m, T& v) : lock_(m), v_(v) {}
    T* operator->() { return &v_; }
    T& operator*() { return v_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& v_;
  };
  Guard lock() { return Guard(m_, value_); }

 private:
  std::mutex m_;
  T value_;
};

}  // namespace qt::runtime
