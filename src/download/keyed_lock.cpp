/*
 * A user is counted under m_ before it blocks, so release() erases a slot only after its last
 * holder or waiter is done.
 */
#include "download/keyed_lock.hpp"

namespace qt::download {

KeyedLocks::Guard KeyedLocks::lock(const std::string& key) {
  Slot* slot = nullptr;
  {
    std::lock_guard g(m_);
    auto& s = slots_[key];
    if (!s) s = std::make_unique<Slot>();
    ++s->users;
    slot = s.get();
  }
  // Locked outside m_, because release() needs m_ to unlock this slot.
  slot->m.lock();
  return Guard(this, key);
}

void KeyedLocks::release(const std::string& key) {
  std::lock_guard g(m_);
  auto it = slots_.find(key);
  if (it == slots_.end()) return;
  it->second->m.unlock();
  if (--it->second->users == 0) slots_.erase(it);
}

}  // namespace qt::download
