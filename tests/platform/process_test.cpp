// Child processes: pipes, working folder, descriptors, exit codes, forced stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace qt::platform {
namespace {

using platform::ChildProcess;

// Reads until every write end of the pipe is closed, so it blocks while the child, or anything
// that inherited its output, still runs. A failed read ends the loop too and looks like the end of
// the output.
std::string read_all(platform::UniqueFd& fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Turns a failed start into an exception, which fails the calling test at once, so callers can use
// the result unchecked. The script gets no arguments of its own.
ChildProcess::Spawned sh(const std::string& script, const std::filesystem::path& cwd = "/") {
  auto s = ChildProcess::spawn("/bin/sh", {"-c", script}, cwd);
  if (!s) throw std::runtime_error(s.error().display());
  return std::move(*s);
}

TEST(ChildProcess, OutputsArePipedAndStdinIsEmpty) {
  test::TempHome home;
  // The `cat` returns at once only if stdin is at its end; on an inherited terminal it would hang.
  // With no arguments `$1` is empty and `$#` is 0, hence "-0".
  auto s = sh("pwd; echo to-err >&2; cat; echo \"$1-$#\" ; exit 7", home.root());
  EXPECT_EQ(read_all(s.stdout_pipe), home.root().string() + "\n-0\n");
  EXPECT_EQ(read_all(s.stderr_pipe), "to-err\n");
  EXPECT_EQ(s.process->wait(), 7);
  EXPECT_TRUE(s.process->finished());
  // Reaped once; the kept status answers every later wait.
  EXPECT_EQ(s.process->wait(), 7);
}

TEST(ChildProcess, ArgumentsArriveOneByOneUnquoted) {
  // The "sh" after the script becomes `$0`, so `"$@"` starts at "a b". The brackets make the empty
  // argument visible, and `$HOME` stays literal because the shell does not expand an argument's
  // value again.
  auto s = ChildProcess::spawn("/bin/sh", {"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "a b", "", "\"q\"", "$HOME"}, "/");
  ASSERT_TRUE(s);
  EXPECT_EQ(read_all(s->stdout_pipe), "[a b][][\"q\"][$HOME]");
  EXPECT_EQ(s->process->wait(), 0);
}

TEST(ChildProcess, ChildSeesOnlyItsThreeStandardDescriptors) {
  // With `exec` the sleep takes over the shell's pid, so the /proc entry and the later stop both
  // concern sleep itself.
  auto s = sh("exec sleep 30");
  // Look once /proc shows the sleep program asleep: the name changes at the
  // exec, while the new program's loader still opens and closes its libraries
  // (a passing descriptor 3).
  const auto proc = std::filesystem::path("/proc") / std::to_string(s.process->pid());
  // At most 500 rounds of 10 ms, about 5 seconds. Running out is no failure here; the checks below
  // then judge whatever state the child is in.
  for (int i = 0; i < 500; ++i) {
    std::ifstream comm(proc / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream stat(proc / "stat");
    std::string pid, rest;
    stat >> pid;
    std::getline(stat, rest);
    // "pid (comm) S ...": the state follows the last ')'.
    auto close = rest.rfind(')');
    // For " (sleep) S 1" the last ')' is at index 7 and the state at 9, past one space. A line
    // that is missing or too short gives '?', which means another round.
    char state = close != std::string::npos && close + 2 < rest.size() ? rest[close + 2] : '?';
    if (name == "sleep" && state == 'S') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto fd_dir = proc / "fd";
  std::vector<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator(fd_dir)) fds.push_back(e.path().filename().string());
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink(fd_dir / "0"), "/dev/null");
  EXPECT_TRUE(std::filesystem::read_symlink(fd_dir / "1").string().starts_with("pipe:"));
  s.process->stop();
  EXPECT_EQ(s.process->wait(), platform::kStoppedExitCode);
}

TEST(ChildProcess, StopWhileOthersWaitReportsOne) {
  auto s = sh("exec sleep 30");
  // `launch::async` is needed: a deferred task would first call `wait` inside `get`, after the
  // stop, and the two waits would never overlap it.
  auto a = std::async(std::launch::async, [&] { return s.process->wait(); });
  auto b = std::async(std::launch::async, [&] { return s.process->wait(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(s.process->finished());
  s.process->stop();
  EXPECT_EQ(a.get(), 1);
  EXPECT_EQ(b.get(), 1);
  // A second stop after the reap signals nobody.
  s.process->stop();
  EXPECT_EQ(s.process->wait(), 1);
}

TEST(ChildProcess, EndedOnItsOwnKeepsItsCodeAndOtherSignalsCount128Up) {
  auto s = sh("exit 3");
  // End of output means the shell has closed its stdout, which can come a moment before the
  // process is really over; the pause below covers that gap.
  read_all(s.stdout_pipe);
  // Ended but not yet reaped: the stop reaches a finished process and changes nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s.process->stop();
  EXPECT_EQ(s.process->wait(), 3);

  // The shell signals itself, without `stop`, so the result is 128 + 15 = 143 and not the code for
  // a forced stop.
  auto t = sh("kill -TERM $$");
  EXPECT_EQ(t.process->wait(), 128 + SIGTERM);
}

TEST(ChildProcess, StartFailuresCarryTheSystemText) {
  test::TempHome home;
  auto missing = ChildProcess::spawn(home.root() / "no-java", {}, home.root());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().payload(), "No such file or directory (os error 2)");

  auto plain = home.root() / "not-executable";
  test::write_file(plain, "#!/bin/sh\n");
  auto denied = ChildProcess::spawn(plain, {}, home.root());
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().payload(), "Permission denied (os error 13)");

  // The program exists, so error 2 can only come from the folder. It reaches the caller as a
  // failed start, not as an exit code of the child.
  auto no_dir = ChildProcess::spawn("/bin/true", {}, home.root() / "missing-folder");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().payload(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, RelativeProgramIsFoundFromOurFolderNotTheChilds) {
  test::TempHome home;
  auto script = home.root() / "tool.sh";
  test::write_file(script, "#!/bin/sh\necho ran-in $(pwd)\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home.root() / "work");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(home.root());
  // "tool.sh" exists in our current folder but not in "work", so looking it up after the change to
  // the child's folder would fail.
  auto s = ChildProcess::spawn("tool.sh", {}, home.root() / "work");
  // Restored before the assertion, because a failed ASSERT leaves the test and later tests would
  // run in a deleted folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(read_all(s->stdout_pipe), "ran-in " + (home.root() / "work").string() + "\n");
  EXPECT_EQ(s->process->wait(), 0);
}

}  // namespace
}  // namespace qt::platform
