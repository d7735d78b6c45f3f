#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace qt::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// A pipe whose both ends are close-on-exec and above the three standard
// descriptors, so the child's dup2 onto 0, 1 and 2 never clobbers one of them.
core::Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail(core::io_error_from_errno(errno));
  UniqueFd r(fds[0]), w(fds[1]);
  for (UniqueFd* end : {&r, &w}) {
    if (end->get() > 2) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return core::fail(core::io_error_from_errno(errno));
    end->reset(moved);
  }
  return std::pair{std::move(r), std::move(w)};
}

struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ok = false, attr_ok = false;
  ~SpawnAttrs() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

core::Result<ChildProcess::Spawned> ChildProcess::spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   const std::filesystem::path& cwd) {
  // The child changes folder before exec, so a relative program would be
  // looked up from the wrong place.
  std::error_code ec;
  auto exe = std::filesystem::absolute(program, ec);
  if (ec) return core::fail(core::io_error(ec));

  auto out = TRY(make_pipe());
  auto err = TRY(make_pipe());

  SpawnAttrs sa;
  int rc = posix_spawn_file_actions_init(&sa.actions);
  if (rc != 0) return core::fail(core::io_error_from_errno(rc));
  sa.actions_ok = true;
  rc = posix_spawnattr_init(&sa.attr);
  if (rc != 0) return core::fail(core::io_error_from_errno(rc));
  sa.attr_ok = true;

  auto check = [](int r) { return r == 0; };
  bool ok = check(posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0)) &&
            check(posix_spawn_file_actions_adddup2(&sa.actions, out.second.get(), 1)) &&
            check(posix_spawn_file_actions_adddup2(&sa.actions, err.second.get(), 2)) &&
            check(posix_spawn_file_actions_addchdir_np(&sa.actions, cwd.c_str())) &&
            // Descriptors someone else opened without close-on-exec stay with us too.
            check(posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3));
  // The child starts with no blocked signals and default handlers, whatever
  // the launcher itself ignores or blocks.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ok = ok && check(posix_spawnattr_setsigmask(&sa.attr, &none)) && check(posix_spawnattr_setsigdefault(&sa.attr, &all)) &&
       check(posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (!ok) return core::fail(core::io_error_from_errno(ENOMEM));

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(exe.string());
  for (const auto& a : args) storage.push_back(a);
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawn(&pid, exe.c_str(), &sa.actions, &sa.attr, argv.data(), environ);
  if (rc != 0) return core::fail(core::io_error_from_errno(rc));

  // Our write ends go now, so the pipes end when the child (and whatever it
  // hands them on to) closes them.
  out.second.reset();
  err.second.reset();
  Spawned s;
  s.process = std::shared_ptr<ChildProcess>(new ChildProcess(pid));
  s.stdout_pipe = std::move(out.first);
  s.stderr_pipe = std::move(err.first);
  return s;
}

core::Result<int> ChildProcess::wait() {
  std::unique_lock lock(m_);
  if (outcome_) return *outcome_;
  if (waiting_) {
    cv_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
  }
  waiting_ = true;
  lock.unlock();

  // Wait for the end without reaping, so that stop() can still signal the
  // process id safely until the reap below, which happens under the lock.
  siginfo_t info{};
  int werr = 0;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      werr = errno;
      break;
    }
  }

  lock.lock();
  if (werr != 0) {
    outcome_ = core::fail(core::io_error_from_errno(werr));
  } else {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      outcome_ = core::fail(core::io_error_from_errno(errno));
    } else if (WIFEXITED(status)) {
      outcome_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      outcome_ = (stop_sent_ && sig == SIGKILL) ? kStoppedExitCode : 128 + sig;
    } else {
      outcome_ = 128;
    }
  }
  waiting_ = false;
  cv_.notify_all();
  return *outcome_;
}

bool ChildProcess::finished() const {
  std::lock_guard lock(m_);
  return outcome_.has_value();
}

void ChildProcess::stop() {
  std::lock_guard lock(m_);
  if (outcome_) return;  // reaped: the id may belong to someone else by now
  stop_sent_ = true;
  ::kill(pid_, SIGKILL);
}

}  // namespace qt::platform
