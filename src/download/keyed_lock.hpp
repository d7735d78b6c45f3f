#pragma once
// One mutex per key (a target path, a Java major version), created on first
// use and dropped when nobody holds or waits for it. Work on the same key runs
// one after another; work on different keys is not held up.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qt::download {

class KeyedLocks {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) { other.owner_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->release(key_);
    }

   private:
    friend class KeyedLocks;
    Guard(KeyedLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedLocks* owner_;
    std::string key_;
  };

  // Blocks until the key is free, then holds it until the guard ends.
  Guard lock(const std::string& key);

 private:
  struct Slot {
    std::mutex m;
    size_t users = 0;  // holders and waiters
  };
  void release(const std::string& key);

  std::mutex m_;
  std::unordered_map<std::string, std::unique_ptr<Slot>> slots_;
};

}  // namespace qt::download
