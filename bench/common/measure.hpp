#pragma once
// Wall time, CPU time and peak RSS of one program a benchmark runs, that
// program alone. The benchmark runs itself with "--measure RESULT COMMAND…":
// that fresh, small process forks the command, so the command's peak RSS
// starts from its own and is not inherited from the big benchmark program.
//
//   int main(int argc, char** argv) {
//     if (argc >= 4 && std::string(argv[1]) == "--measure") return qt::bench::measure_child(argv[2], argv + 3);
//     auto figures = qt::bench::run({"curl", …}, "curl.out");
//   }

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qt::bench {

struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  long peak_rss_kb = 0;
};

inline double cpu_seconds(const struct rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Starts a program with its standard output and error in files ("" for nowhere).
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file = "", const std::string& err_file = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string out = out_file.empty() ? "/dev/null" : out_file;
  const std::string err = err_file.empty() ? "/dev/null" : err_file;
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    fmt::print(stderr, "cannot start {}\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The measuring process: runs the command and writes "wall cpu peak_rss status".
inline int measure_child(const std::string& result_file, char** command) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::ofstream(result_file) << wall << " " << cpu_seconds(ru) << " " << ru.ru_maxrss << " " << status << "\n";
  return 0;
}

// Runs a program to its end through the measuring process; a failure ends the benchmark.
inline Figures run(const std::vector<std::string>& argv, const std::string& out_file = "", const std::string& err_file = "") {
  namespace fs = std::filesystem;
  static const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string result = fs::temp_directory_path() / ("qt-bench-measure-" + std::to_string(::getpid()));
  std::vector<std::string> wrapped{self, "--measure", result};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  std::fflush(stdout);
  pid_t pid = spawn(wrapped, out_file, err_file);
  waitpid(pid, nullptr, 0);
  Figures f;
  int status = -1;
  std::ifstream(result) >> f.wall_s >> f.cpu_s >> f.peak_rss_kb >> status;
  fs::remove(result);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed (status {}){}\n", argv[0], status, err_file.empty() ? "" : "; see " + err_file);
    std::exit(1);
  }
  return f;
}

// A file's whole content (empty when it cannot be read).
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether a program is on the PATH.
inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace qt::bench
