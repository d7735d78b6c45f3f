#include "shell/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "build_settings.hpp"
#include "commands/startup.hpp"
#include "shell/context.hpp"
#include "shell/shell.hpp"

namespace qt::shell {

namespace {

[[noreturn]] void startup_failed(const std::string& why) {
  std::fprintf(stderr, "QUARRYTIDE konnte nicht gestartet werden: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<core::Result<AppContext>> result;
};

void* build_context_thread(void* data) {
  static_cast<ContextJob*>(data)->result = build_context();
  return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, which
// ends before anything else runs.
core::Result<AppContext> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "failed to spawn the context thread: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// Whether a child process of ours that WebKit started is still running.
bool web_children_running() {
  const std::string parent = std::to_string(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    // "pid (comm) state ppid ..."; comm may hold spaces, so read after the last ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z" && stat.compare(open + 1, 6, "WebKit") == 0) return true;
  }
  return false;
}

// The window is gone; its web and network processes end on their own and the
// network process writes the page's local storage out as it does. Wait for
// that (bounded) so a quick restart finds the values.
void wait_for_web_processes() {
  gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!web_children_running()) return;
    g_usleep(20000);
  }
}

}  // namespace

int run(int argc, char** argv) {
  ShellOptions opts;
  bool no_content_policy = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) opts.automation = true;
    if (std::strcmp(argv[i], "--no-content-policy") == 0) no_content_policy = true;
  }
  // Only a window driven by the tests may go without the policy.
  opts.content_policy = !(opts.automation && no_content_policy);

  g_set_prgname("quarrytide");
  g_set_application_name(build::kProductName);

  auto folders = platform::resolve_app_folders();
  if (!folders) startup_failed(folders.error().debug());
  commands::init_logging(*folders, commands::StartOptions{});

  auto context = build_context_on_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().debug().c_str());
    return 101;
  }

  if (!gtk_init_check(&argc, &argv)) startup_failed("cannot open the display");

  // Lives until the process ends; nothing is torn down at exit.
  auto* shell = new Shell(*context, *folders, opts);
  shell->create_window();
  if (auto st = shell->setup_hook(); !st) startup_failed(st.error().debug());
  shell->start();
  gtk_main();

  // Closing the window ends the application; unfinished tasks end with it,
  // except a synchronous command under way (a copy or a delete ends whole).
  shell->finish_sync_calls();
  wait_for_web_processes();
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace qt::shell
