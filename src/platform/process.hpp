#pragma once
// Child processes: started with posix_spawn, standard input on /dev/null,
// standard output and standard error piped back to us, every descriptor of
// ours close-on-exec. A child is reaped exactly once and its status kept, so
// any number of threads may wait for it or stop it without racing a reused
// process id.

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace qt::platform {

// Owns one file descriptor; closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The exit code we report for a child stopped with stop(): the code a
// terminated game is reported with.
inline constexpr int kStoppedExitCode = 1;

class ChildProcess {
 public:
  struct Spawned {
    std::shared_ptr<ChildProcess> process;
    UniqueFd stdout_pipe;  // read ends, ours
    UniqueFd stderr_pipe;
  };

  // Starts `program` (made absolute against our working directory) with
  // `args` after argv[0], in `cwd`, with our environment. Fails with the Io
  // error of the system's reason (the program missing, not executable, the
  // folder missing).
  static core::Result<Spawned> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Dropping the handle leaves the process running.
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }

  // Blocks until the child has ended and gives its exit code: the code it
  // exited with; kStoppedExitCode when stop() ended it; 128 + the signal
  // number when another signal ended it. The child is reaped once; later
  // calls, from any thread, give the same outcome. Fails only when the
  // system cannot wait for it.
  core::Result<int> wait();
  // Whether wait() has an outcome already.
  bool finished() const;
  // Forced stop (SIGKILL), unless the child has already been reaped.
  // A child that had ended on its own keeps its own code.
  void stop();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;           // one thread is inside the system wait
  bool stop_sent_ = false;
  std::optional<core::Result<int>> outcome_;
};

}  // namespace qt::platform
