#pragma once
#include <chrono>
#include <cstdint>

namespace qt::core {
// Whole seconds since the Unix epoch, UTC.
inline int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace qt::core
