#pragma once
// The high-water mark of a process's resident memory, for tests that show
// what reading hostile input costs.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace qt::test {

// Whether a test's memory figures speak of the code under test. Under the
// address sanitizer they do not: resident memory holds its shadow and the
// freed blocks it keeps back to catch late uses, and mallinfo2 reports
// nothing. Memory bounds are checked only where this holds.
#ifdef QT_SANITIZE
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// VmHWM of the process (this one when pid is 0), in KiB; 0 when unknown.
inline uint64_t peak_memory_kib(pid_t pid = 0) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  return 0;
}

// Sets this process's high-water mark back to what is resident now.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qt::test
