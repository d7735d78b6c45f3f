#pragma once
// Where an installation spends its time: the moment each progress stage was
// first reported, and the time from there to the next stage (or the end).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/events.hpp"

namespace qt::bench {

struct StageClock final : runtime::EventSink {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  std::mutex m;
  std::vector<std::pair<std::string, double>> firsts;  // stage, seconds since t0

  void emit(std::string_view, core::json::ordered p) override {
    std::lock_guard lock(m);
    std::string stage = p["stage"];
    if (firsts.empty() || firsts.back().first != stage)
      firsts.emplace_back(stage, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // One line per stage with its duration, the last one lasting until now.
  void print(int width) {
    std::lock_guard lock(m);
    double end = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (size_t i = 0; i < firsts.size(); ++i) {
      double until = i + 1 < firsts.size() ? firsts[i + 1].second : end;
      fmt::print("    {:<{}} {:>8.3f} s\n", firsts[i].first, width, until - firsts[i].second);
    }
  }
};

// Library sizes spread log-uniformly between 20 KB and 1.5 MB, the same for the same name.
inline uint64_t library_size(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  double u = static_cast<double>(h % 1000000) / 1e6;
  return static_cast<uint64_t>(std::exp(std::log(20000.0) + u * (std::log(1500000.0) - std::log(20000.0))));
}

}  // namespace qt::bench
