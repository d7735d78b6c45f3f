#include "support/driver_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qt::test {

DriverProcess::DriverProcess(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  // A driver that died makes writing fail with "driver stdin closed" instead of ending the tests.
  ::signal(SIGPIPE, SIG_IGN);
  int pin[2], pout[2], perr[2];
  if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
  posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    std::string name = s.substr(0, s.find('='));
    bool overridden = false;
    for (const auto& o : env)
      if (o.substr(0, o.find('=')) == name) overridden = true;
    if (name.rfind("QUARRYTIDE_", 0) == 0) continue;  // tests say what they want
    if (!overridden) envs.push_back(s);
  }
  for (const auto& o : env) envs.push_back(o);
  std::vector<char*> envp;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = QT_DRIVER_PATH;
  std::vector<std::string> argv_s{path};
  for (const auto& a : args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  in_ = pin[1];
  out_ = pout[0];
  err_ = perr[0];
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

DriverProcess::~DriverProcess() {
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

const std::string& DriverProcess::stderr_text() {
  char b[4096];
  while (true) {
    ssize_t n = ::read(err_, b, sizeof b);
    if (n <= 0) break;
    err_text_.append(b, static_cast<size_t>(n));
  }
  return err_text_;
}

bool DriverProcess::read_line(std::string& out, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Only what came since the last look is searched, so a long line costs
    // its length once.
    auto nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      out = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      return true;
    }
    scanned_ = buf_.size();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int r = ::poll(fds, 2, static_cast<int>(left));
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN) stderr_text();
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char b[65536];
      ssize_t n = ::read(out_, b, sizeof b);
      if (n <= 0) return false;
      buf_.append(b, static_cast<size_t>(n));
    }
  }
}

void DriverProcess::handle_line(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_discarded() && j.contains("event") && keep_event_ && !keep_event_(j)) return;
  lines_.push_back(line);
  if (j.is_discarded()) return;
  if (j.contains("event")) {
    events_.push_back(j);
    return;
  }
  if (j.contains("id") && j["id"].is_number_integer()) {
    DriverAnswer a;
    a.raw = line;
    a.ok = j.contains("ok");
    a.value = a.ok ? j["ok"] : j["err"];
    answers_.emplace_back(j["id"].get<int>(), std::move(a));
  }
}

int DriverProcess::send(const std::string& cmd, const nlohmann::json& args) {
  int id = next_id_++;
  send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return id;
}

void DriverProcess::send_line(const std::string& line) {
  std::string out = line + "\n";
  size_t off = 0;
  while (off < out.size()) {
    ssize_t n = ::write(in_, out.data() + off, out.size() - off);
    if (n <= 0) throw std::runtime_error("driver stdin closed");
    off += static_cast<size_t>(n);
  }
}

DriverAnswer DriverProcess::wait_answer(int id, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto it = answers_.begin(); it != answers_.end(); ++it)
      if (it->first == id) {
        auto a = std::move(it->second);
        answers_.erase(it);
        return a;
      }
    std::string line;
    if (!read_line(line, deadline)) throw std::runtime_error("no answer from driver for id " + std::to_string(id) + "; stderr: " + stderr_text());
    handle_line(line);
  }
}

DriverAnswer DriverProcess::call(const std::string& cmd, const nlohmann::json& args, std::chrono::seconds timeout) {
  return wait_answer(send(cmd, args), timeout);
}

int DriverProcess::finish(std::chrono::seconds timeout) {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (read_line(line, deadline)) handle_line(line);
  while (std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      stderr_text();
      return *status_;
    }
    ::usleep(10000);
  }
  throw std::runtime_error("driver did not exit");
}

}  // namespace qt::test
