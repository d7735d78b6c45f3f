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

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/measure.hpp"
#include "common/stage_clock.hpp"
#include "download/progress.hpp"
#include "install/pipeline.hpp"
#include "java/runtime.hpp"
#include "state/app_state.hpp"
#include "support/forge_world.hpp"
#include "support/mirror.hpp"
#include "support/standin.hpp"

namespace fs = std::filesystem;
using namespace qt;

namespace {

constexpr const char* kGame = "1.21.11";
constexpr const char* kForge = "1.21.11-61.0.3";

// Wall time from outside; CPU time and peak RSS of our installation and of
// its children (the processors) apart, as the installation reports them.
struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  long rss_kb = 0;
  double children_cpu_s = 0;
  long children_rss_kb = 0;
};

// Runs a program to its end. A program of ours also writes its own figures to
// `own_figures`; for others the measured totals stand as their own.
Figures run(const std::vector<std::string>& argv, const fs::path& out_file, const fs::path& err_file,
            const fs::path& own_figures = {}) {
  auto measured = bench::run(argv, out_file.string(), err_file.string());
  Figures f{measured.wall_s, measured.cpu_s, measured.peak_rss_kb};
  if (!own_figures.empty()) std::ifstream(own_figures) >> f.cpu_s >> f.rss_kb >> f.children_cpu_s >> f.children_rss_kb;
  return f;
}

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
  bench::StageClock clock;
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
  bench::StageClock clock;
  download::ProgressReporter reporter{clock, "bench"};
  auto id = install::install_version(*state, reporter, kGame, state::Loader::Forge, std::string(kForge));
  if (!id) {
    fmt::print(stderr, "install failed: {}\n", id.error().display());
    return 1;
  }
  clock.print(36);
  struct rusage self {}, children {};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::ofstream(figures) << bench::cpu_seconds(self) << " " << self.ru_maxrss << " " << bench::cpu_seconds(children) << " "
                         << children.ru_maxrss << "\n";
  return 0;
}

void print_row(const std::string& what, const Figures& f, bool ours) {
  fmt::print("  {:<44} {:>8.3f} s {:>8.3f} s {:>8.1f} MB", what, f.wall_s, f.cpu_s, static_cast<double>(f.rss_kb) / 1024.0);
  if (ours)
    fmt::print("   {:>8.3f} s {:>8.1f} MB", f.children_cpu_s, static_cast<double>(f.children_rss_kb) / 1024.0);
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure") return bench::measure_child(argv[2], argv + 3);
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
  test::MirrorSpec game;
  game.versions = {fs::path(QT_FIXTURES_DIR) / "mojang/versions/1.21.11.json"};
  game.client_jar = test::standin_jar();
  game.asset_count = 16;
  game.java_runtimes = {21};
  test::LoopbackMirror mirror(game, work / "mirror");
  test::ForgeWorldOptions world_options;
  auto forge = test::modern_forge(kGame, kForge);
  forge.extra_libraries = libraries;
  forge.library_size = bench::library_size;
  world_options.installers = {forge};
  test::ForgeWorld world(world_options, mirror);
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
  run({self, "--child-prepare", prepared.string(), endpoints.string()}, work / "prepare.txt", work / "prepare.err");
  fmt::print("vanilla {} and Java 21 installed beforehand in {:.2f} s (not measured)\n", kGame,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  const bool curl = bench::have_program("curl");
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
    auto cold = run({self, "--child-install", data.string(), endpoints.string(), figures.string()}, work / ("cold-" + name + ".txt"),
                    work / ("cold-" + name + ".err"), figures);
    print_row("(a) our cold Forge installation", cold, true);
    auto processor_runs = world.processor_runs(installer).size();
    world.clear_processor_runs();
    auto warm = run({self, "--child-install", data.string(), endpoints.string(), figures.string()}, work / ("warm-" + name + ".txt"),
                    work / ("warm-" + name + ".err"), figures);
    print_row("(b) our warm re-installation", warm, true);
    if (processor_runs != installer.client_processors || !world.processor_runs(installer).empty())
      fmt::print("  !! processor runs: {} cold, {} warm\n", processor_runs, world.processor_runs(installer).size());
    if (curl) {
      std::ofstream cfg(work / ("curl-" + name + ".cfg"));
      for (const auto& [url, rel] : files) cfg << "url = \"" << url << "\"\noutput = \"" << (work / ("curl-" + name) / rel).string() << "\"\n";
      cfg.close();
      auto c = run({"curl", "--parallel", "--parallel-max", "16", "--create-dirs", "--no-progress-meter", "-f", "-K",
                    (work / ("curl-" + name + ".cfg")).string()},
                   "", work / ("curl-" + name + ".err"));
      print_row("(c) curl --parallel --parallel-max 16", c, false);
    }
    stages += fmt::format("stages of (a), {}:\n{}stages of (b), {}:\n{}", name, bench::read_text(work / ("cold-" + name + ".txt")), name,
                          bench::read_text(work / ("warm-" + name + ".txt")));
  }
  fmt::print("\n{}", stages);
  if (keep) {
    fmt::print("kept {}\n", work.string());
    return 0;
  }
  fs::remove_all(work, ec);
  return 0;
}
