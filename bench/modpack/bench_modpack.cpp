// Modpack import figures: a Modrinth pack of N files (10 KB to 5 MB, sizes
// spread evenly on a log scale) and M override files, its files served by a
// loopback host that adds a fixed latency to every request, and the game's
// files by a loopback mirror. The import runs in a child process of its own
// (its peak RSS is the import's alone); reported are its wall time, CPU time,
// peak RSS and the most requests the host had in flight at once.
//
//   bench_modpack [--files N] [--overrides M] [--latency-ms L] [--workdir DIR]

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "common/measure.hpp"
#include "content/modpack_import.hpp"
#include "runtime/tasks.hpp"
#include "state/app_state.hpp"
#include "support/mirror.hpp"
#include "support/pack_writer.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace qt;

namespace {

// The child: imports the pack into a fresh data folder with the endpoints file.
int import_child(const std::string& data, const std::string& endpoints, const std::string& archive) {
  auto state = state::AppState::create(data, fs::path(data) / "config");
  if (!state) {
    fmt::print(stderr, "state: {}\n", state.error().display());
    return 1;
  }
  if (auto applied = (*state)->endpoints.apply_file(endpoints); !applied) {
    fmt::print(stderr, "endpoints: {}\n", applied.error().display());
    return 1;
  }
  runtime::NullEventSink sink;
  runtime::TaskPool pool;
  runtime::AppHandle app{**state, sink, pool};
  auto r = content::install_modpack_archive(app, archive, std::nullopt);
  if (!r) {
    fmt::print(stderr, "import: {}\n", r.error().display());
    return 1;
  }
  fmt::print("imported {} with {} warnings\n", r->instance.id, r->warnings.size());
  return 0;
}

std::string bytes_of(size_t size, size_t seed) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure") return bench::measure_child(argv[2], argv + 3);
  if (argc == 5 && std::string(argv[1]) == "--import") return import_child(argv[2], argv[3], argv[4]);

  size_t files = 300, overrides = 5000;
  int latency_ms = 30;
  fs::path workdir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::stoul(argv[i + 1]);
    else if (a == "--overrides") overrides = std::stoul(argv[i + 1]);
    else if (a == "--latency-ms") latency_ms = std::stoi(argv[i + 1]);
    else if (a == "--workdir") workdir = argv[i + 1];
  }
  test::TempHome home;
  if (workdir.empty()) workdir = home.root();

  test::MirrorSpec spec;
  spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  spec.asset_count = 4;
  test::LoopbackMirror mirror(spec);
  test::PackHost host;

  test::MrpackSpec pack;
  pack.name = "Bench Pack";
  uint64_t total = 0;
  for (size_t i = 0; i < files; ++i) {
    const double t = files > 1 ? static_cast<double>(i) / static_cast<double>(files - 1) : 0;
    const size_t size = static_cast<size_t>(10e3 * std::pow(500.0, t));  // 10 KB .. 5 MB
    const std::string body = bytes_of(size, i);
    total += size;
    const std::string name = fmt::format("mod-{:04}.jar", i);
    pack.files.push_back(test::mrpack_file("mods/" + name, body, {host.add_file("/files/" + name, body)}));
  }
  for (size_t i = 0; i < overrides; ++i)
    pack.entries.push_back({fmt::format("overrides/config/group-{:03}/file-{:05}.toml", i % 100, i), bytes_of(256 + i % 2048, i)});
  const fs::path archive = workdir / "bench.mrpack";
  test::write_file(archive, test::make_mrpack(pack));

  nlohmann::json endpoints = mirror.content().endpoints();
  endpoints["modrinth"] = host.base() + "/modrinth";
  endpoints["modrinthCdn"] = host.base() + "/cdn";
  const fs::path endpoints_file = workdir / "endpoints.json";
  test::write_file(endpoints_file, endpoints.dump());
  host.set_latency(std::chrono::milliseconds(latency_ms));

  const fs::path data = workdir / "data";
  fs::remove_all(data);
  auto figures = bench::run({fs::canonical("/proc/self/exe").string(), "--import", data.string(), endpoints_file.string(),
                             archive.string()},
                            (workdir / "import.out").string(), (workdir / "import.err").string());
  fmt::print("pack: {} files, {:.1f} MB, {} override files; {} ms latency per request\n", files,
             static_cast<double>(total) / 1e6, overrides, latency_ms);
  fmt::print("import (files, overrides, game): wall {:.2f} s, cpu {:.2f} s, peak RSS {} MB\n", figures.wall_s,
             figures.cpu_s, figures.peak_rss_kb / 1024);
  fmt::print("pack host: {} requests, peak {} in flight\n", host.requests().size(), host.peak_in_flight());
  return 0;
}
