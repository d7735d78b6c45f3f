// Forge installation figures: a synthetic Forge installer for 1.21.11 with five
// client processors and about sixty libraries, served by the loopback Forge
// repository stand-in (test::ForgeWorld), the game files by the loopback mirror.
// The vanilla game and its Java runtime are installed beforehand (not
// measured); then, once on plain loopback and once with added latency per
// request and per new connection:
//   (a) our cold Forge installation (installer, libraries, processors, version),
//   (b) our warm re-installation of the same version (everything in place),
//   (c) curl --parallel --parallel-max 16 fetching the installer and the same libraries,
// each with wall time, our CPU time and peak RSS, and the processors' (Java
// processes) CPU time and peak RSS apart.
//
//   bench_loaders [--libraries N] [--request-ms MS] [--connection-ms MS] [--workdir DIR] [--keep]
//
// Needs a JDK (javac, java) and, for (c), curl.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "download/progress.hpp"
#include "install/pipeline.hpp"
#include "java/runtime.hpp"
#include "state/app_state.hpp"
#include "support/forge_world.hpp"
#include "support/mirror.hpp"
#include "support/standin.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace qt;

namespace {

constexpr const char* kGame = "1.21.11";
constexpr const char* kForge = "1.21.11-61.0.3";

double cpu_seconds(const struct rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// What one measured program reports: wall time from outside; CPU and peak RSS
// of the program itself and of its children (the processors) apart.
struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  long rss_kb = 0;
  double children_cpu_s = 0;
  long children_rss_kb = 0;
};

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    fmt::print(stderr, "cannot start {}\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The measuring process: small and freshly started, it forks the command, so
// that the command's peak RSS starts from its own and not from this program's.
int measure(const std::string& result_file, char** command) {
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

// Runs a program to its end through measure(). A program of ours also writes
// its own figures to `own_figures`; for others the totals stand as their own.
Figures run(const std::vector<std::string>& argv, const fs::path& out_file, const fs::path& own_figures = {}) {
  static const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path result = fs::temp_directory_path() / ("qt-bench-loaders-" + std::to_string(::getpid()));
  std::vector<std::string> wrapped{self, "--measure", result.string()};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  std::fflush(stdout);
  waitpid(spawn(wrapped, out_file.string()), nullptr, 0);
  Figures f;
  int status = -1;
  std::ifstream(result) >> f.wall_s >> f.cpu_s >> f.rss_kb >> status;
  fs::remove(result);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed (status {}); see {}\n", argv[0], status, out_file.string());
    std::exit(1);
  }
  if (!own_figures.empty()) std::ifstream(own_figures) >> f.cpu_s >> f.rss_kb >> f.children_cpu_s >> f.children_rss_kb;
  return f;
}

// Library sizes spread log-uniformly between 20 KB and 1.5 MB, as loader libraries are.
uint64_t library_size(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  double u = static_cast<double>(h % 1000000) / 1e6;
  return static_cast<uint64_t>(std::exp(std::log(20000.0) + u * (std::log(1500000.0) - std::log(20000.0))));
}

struct StageClock final : runtime::EventSink {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  std::mutex m;
  std::vector<std::pair<std::string, double>> firsts;
  void emit(std::string_view, core::json::ordered p) override {
    std::lock_guard lock(m);
    std::string stage = p["stage"];
    if (firsts.empty() || firsts.back().first != stage)
      firsts.emplace_back(stage, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
};

std::unique_ptr<state::AppState> open_state(const fs::path& data, const fs::path& endpoints) {
  auto state = state::AppState::create(data, data / "config");
  if (!state) {
    fmt::print(stderr, "{}\n", state.error().display());
    std::exit(1);
  }
  if (auto r = (*state)->endpoints.apply_file(endpoints); !r) {
    fmt::print(stderr, "{}\n", r.error().display());
    std::exit(1);
  }
  return std::move(*state);
}

// The vanilla game and its Java runtime, as they stand before a Forge installation.
int child_prepare(const fs::path& data, const fs::path& endpoints) {
  auto state = open_state(data, endpoints);
  StageClock clock;
  download::ProgressReporter reporter{clock, "bench"};
  auto id = install::install_version(*state, reporter, kGame, state::Loader::Vanilla, std::nullopt);
  if (!id) {
    fmt::print(stderr, "vanilla install failed: {}\n", id.error().display());
    return 1;
  }
  auto java = java::ensure_java_runtime(*state, 21, reporter);
  if (!java) {
    fmt::print(stderr, "Java runtime failed: {}\n", java.error().display());
    return 1;
  }
  return 0;
}

// One Forge installation; stage times on standard output, own figures to `figures`.
int child_install(const fs::path& data, const fs::path& endpoints, const fs::path& figures) {
  auto state = open_state(data, endpoints);
  StageClock clock;
  download::ProgressReporter reporter{clock, "bench"};
  auto id = install::install_version(*state, reporter, kGame, state::Loader::Forge, std::string(kForge));
  if (!id) {
    fmt::print(stderr, "install failed: {}\n", id.error().display());
    return 1;
  }
  double end = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock.t0).count();
  for (size_t i = 0; i < clock.firsts.size(); ++i) {
    double until = i + 1 < clock.firsts.size() ? clock.firsts[i + 1].second : end;
    fmt::print("    {:<36} {:>8.3f} s\n", clock.firsts[i].first, until - clock.firsts[i].second);
  }
  struct rusage self {}, children {};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::ofstream(figures) << cpu_seconds(self) << " " << self.ru_maxrss << " " << cpu_seconds(children) << " " << children.ru_maxrss << "\n";
  return 0;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void print_row(const std::string& what, const Figures& f, bool ours) {
  fmt::print("  {:<44} {:>8.3f} s {:>8.3f} s {:>8.1f} MB", what, f.wall_s, f.cpu_s, static_cast<double>(f.rss_kb) / 1024.0);
  if (ours)
    fmt::print("   {:>8.3f} s {:>8.1f} MB", f.children_cpu_s, static_cast<double>(f.children_rss_kb) / 1024.0);
  fmt::print("\n");
}

bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv + 3);
  if (argc == 4 && std::string(argv[1]) == "--child-prepare") return child_prepare(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "--child-install") return child_install(argv[2], argv[3], argv[4]);

  size_t libraries = 56;
  int request_ms = 20, connection_ms = 50;
  fs::path work = fs::temp_directory_path() / "qt-bench-loaders";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--keep") keep = true;
    else if (a == "--libraries" && has_value) libraries = std::stoul(argv[++i]);
    else if (a == "--request-ms" && has_value) request_ms = std::stoi(argv[++i]);
    else if (a == "--connection-ms" && has_value) connection_ms = std::stoi(argv[++i]);
    else if (a == "--workdir" && has_value) work = argv[++i];
  }
  if (!test::machine_java()) {
    fmt::print(stderr, "needs a JDK (javac and java)\n");
    return 1;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  // The game files and the Forge repository, on loopback.
  test::MirrorSpec spec;
  spec.versions = {fs::path(QT_FIXTURES_DIR) / "mojang/versions/1.21.11.json"};
  spec.client_jar = test::standin_jar();
  spec.asset_count = 16;
  spec.java_runtimes = {21};
  test::LoopbackMirror mirror(spec, work / "mirror");
  test::ForgeWorldSpec world_spec;
  auto forge = test::modern_forge(kGame, kForge);
  forge.extra_libraries = libraries;
  forge.library_size = library_size;
  world_spec.installers = {forge};
  test::ForgeWorld world(world_spec, mirror);
  const auto endpoints = work / "endpoints.json";
  world.write_endpoints_file(mirror, endpoints);
  const auto& installer = world.installer(state::Loader::Forge, kForge);

  // The files the Forge step fetches: the installer and every library it downloads.
  std::vector<std::pair<std::string, std::string>> files{{installer.url, installer.file_name}};
  uint64_t bytes = installer.bytes.size();
  for (const auto& lib : installer.libraries) {
    if (lib.source == test::ForgeLibrary::Source::Installer) continue;
    const auto& base = lib.source == test::ForgeLibrary::Source::Mojang ? mirror.base() : world.base();
    files.emplace_back(base + lib.url_path, "libraries/" + lib.library_path);
    bytes += lib.bytes.size();
  }
  fmt::print("Forge {}: installer {:.1f} KB, {} libraries ({} downloaded, {:.1f} MB with the installer), {} client processors\n",
             kForge, static_cast<double>(installer.bytes.size()) / 1024.0, installer.libraries.size(), files.size() - 1,
             static_cast<double>(bytes) / 1e6, installer.client_processors);

  const std::string self = fs::canonical("/proc/self/exe").string();
  auto prepared = work / "prepared";
  auto t0 = std::chrono::steady_clock::now();
  run({self, "--child-prepare", prepared.string(), endpoints.string()}, work / "prepare.txt");
  fmt::print("vanilla {} and Java 21 installed beforehand in {:.2f} s (not measured)\n", kGame,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  const bool curl = have_program("curl");
  std::string stages;
  fmt::print("\n  {:<44} {:>10} {:>10} {:>11}   {:>10} {:>11}\n", "", "wall", "CPU", "peak RSS", "proc. CPU", "proc. RSS");
  for (const bool slow : {false, true}) {
    const std::string name = slow ? "latency" : "plain";
    world.set_latency(slow ? request_ms : 0, slow ? connection_ms : 0);
    fmt::print("{}\n", slow ? fmt::format("loopback + {} ms per request, {} ms per new connection", request_ms, connection_ms)
                            : std::string("plain loopback"));
    auto data = work / ("data-" + name);
    fs::copy(prepared, data, fs::copy_options::recursive);
    auto figures = work / "figures.txt";
    auto cold = run({self, "--child-install", data.string(), endpoints.string(), figures.string()}, work / ("cold-" + name + ".txt"), figures);
    print_row("(a) our cold Forge installation", cold, true);
    auto processor_runs = world.processor_runs(installer).size();
    world.clear_processor_runs();
    auto warm = run({self, "--child-install", data.string(), endpoints.string(), figures.string()}, work / ("warm-" + name + ".txt"), figures);
    print_row("(b) our warm re-installation", warm, true);
    if (processor_runs != installer.client_processors || !world.processor_runs(installer).empty())
      fmt::print("  !! processor runs: {} cold, {} warm\n", processor_runs, world.processor_runs(installer).size());
    if (curl) {
      std::ofstream cfg(work / ("curl-" + name + ".cfg"));
      for (const auto& [url, rel] : files) cfg << "url = \"" << url << "\"\noutput = \"" << (work / ("curl-" + name) / rel).string() << "\"\n";
      cfg.close();
      auto c = run({"curl", "--parallel", "--parallel-max", "16", "--create-dirs", "--no-progress-meter", "-f", "-K",
                    (work / ("curl-" + name + ".cfg")).string()},
                   "/dev/null");
      print_row("(c) curl --parallel --parallel-max 16", c, false);
    }
    stages += fmt::format("stages of (a), {}:\n{}stages of (b), {}:\n{}", name, read_text(work / ("cold-" + name + ".txt")), name,
                          read_text(work / ("warm-" + name + ".txt")));
  }
  fmt::print("\n{}", stages);
  if (keep) {
    fmt::print("kept {}\n", work.string());
    return 0;
  }
  fs::remove_all(work, ec);
  return 0;
}
