#pragma once
// One logging facade. Records carry the module path as their target
// ("quarrytide_lib::launch"); the level is Info, debug and trace are dropped.

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <string_view>

namespace qt::core::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Options {
  bool to_stdout = true;   // the application logs to standard output
  bool to_stderr = false;  // the headless driver keeps stdout for its protocol
  std::filesystem::path file;  // empty: no log file
  size_t file_limit = 40000;
};

// Sets up the outputs once at start; records before that go nowhere.
void init(const Options& opts);

void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace qt::core::log
