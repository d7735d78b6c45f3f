// Installation figures: a loopback mirror of a modern game version (about
// 3,000 asset objects of real-like sizes plus client jar, libraries and
// natives, about 110 MB) served by a server of the benchmark's own that adds
// a fixed delay to every request and to every new connection, as a distant
// server would. At each delay (0, 20 and 80 ms unless --delays says other),
// in one run:
//   (a) our cold installation,
//   (b) curl --parallel --parallel-max 16 fetching the same files, then sha1sum,
//   (c) the same with --parallel-max 6,
//   (d) aria2c -j16 with SHA-1 checks on the same list,
// each with wall time, CPU time (user + system), peak RSS and the number of
// connections the server accepted; then (e) our warm re-run with
// everything present.
//
//   bench_install [--assets N] [--workdir DIR] [--delays 0,20,80] [--keep]
//
// Needs curl, sha1sum and aria2c (apt-get install aria2).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/measure.hpp"
#include "common/stage_clock.hpp"
#include "download/progress.hpp"
#include "install/pipeline.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"
#include "state/app_state.hpp"
#include "support/latency_server.hpp"
#include "support/mirror.hpp"

namespace fs = std::filesystem;
using namespace qt;

namespace {

using bench::Figures;
using bench::run;
using bench::spawn;

Figures& operator+=(Figures& a, const Figures& b) {
  a.wall_s += b.wall_s;
  a.cpu_s += b.cpu_s;
  a.peak_rss_kb = std::max(a.peak_rss_kb, b.peak_rss_kb);
  return a;
}

// Asset sizes spread between 300 bytes and 150 KB, log-uniformly, as the
// vendor's objects are (many small texts and images, fewer sounds).
uint64_t asset_size(size_t i) {
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  double u = static_cast<double>(x % 1000000) / 1e6;
  return static_cast<uint64_t>(std::exp(std::log(300.0) + u * (std::log(150000.0) - std::log(300.0))));
}

// The child: one installation of `version` into `data`, stage times on stdout.
int child_install(const fs::path& data, const fs::path& endpoints, const std::string& version) {
  const auto started = std::chrono::steady_clock::now();
  auto state = state::AppState::create(data, data / "config");
  if (!state) {
    fmt::print(stderr, "{}\n", state.error().display());
    return 1;
  }
  if (auto r = (*state)->endpoints.apply_file(endpoints); !r) return 1;
  bench::StageClock clock;
  download::ProgressReporter reporter{clock, "bench"};
  auto id = install::install_version(**state, reporter, version, state::Loader::Vanilla, std::nullopt);
  if (!id) {
    fmt::print(stderr, "install failed: {}\n", id.error().display());
    return 1;
  }
  fmt::print("    {:<30} {:>8.3f} s\n", "(state, database, client)", std::chrono::duration<double>(clock.t0 - started).count());
  if (!clock.firsts.empty()) fmt::print("    {:<30} {:>8.3f} s\n", "(until the first report)", clock.firsts[0].second);
  clock.print(30);
  return 0;
}

struct ListEntry {
  std::string url;
  std::string rel;  // output path below the download folder
  std::string sha1;
  uint64_t size = 0;
};

// The files an installation of the version fetches, as a plain list.
std::vector<ListEntry> file_list(const test::MirrorContent& mirror, const std::string& version, state::Endpoints& endpoints) {
  std::vector<ListEntry> out;
  const auto* mv = mirror.version(version);
  auto v = meta::VersionJson::deserialize_str(mv->text);
  out.push_back({mv->url, "versions/" + version + ".json", mv->sha1, mv->text.size()});
  const auto& c = *v->downloads->client;
  out.push_back({c.url, "versions/" + version + ".jar", c.sha1, c.size});
  for (const auto& lib : meta::resolve_libraries("/x", v->libraries, true, endpoints))
    if (lib.url) out.push_back({*lib.url, "libraries" + lib.path.string().substr(std::string("/x/meta/libraries").size()), *lib.sha1, *lib.size});
  const auto& lf = v->logging->client->file;
  out.push_back({lf.url, "log_configs/" + lf.id, lf.sha1, lf.size});
  const auto& ai = *v->assetIndex;
  out.push_back({ai.url, "indexes/" + ai.id + ".json", ai.sha1, ai.size});
  for (const auto* f : mirror.files_of(test::MirrorFile::Kind::Asset))
    out.push_back({mirror.base + f->url_path, "objects/" + f->sha1.substr(0, 2) + "/" + f->sha1, f->sha1, f->size});
  return out;
}

void print_row(const std::string& what, const Figures& f, uint64_t connections) {
  fmt::print("{:<52} {:>9.3f} s {:>9.3f} s {:>9.1f} MB {:>7}\n", what, f.wall_s, f.cpu_s,
             static_cast<double>(f.peak_rss_kb) / 1024.0, connections);
}

std::vector<int> parse_delays(const std::string& text) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(std::stoi(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--measure") return bench::measure_child(argv[2], argv + 3);
  if (argc == 5 && std::string(argv[1]) == "--child-install") return child_install(argv[2], argv[3], argv[4]);

  size_t assets = 3000;
  fs::path work = fs::temp_directory_path() / "qt-bench-install";
  std::vector<int> delays{0, 20, 80};
  bool keep = false;  // leave the folder, for looking into the figures
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--keep") keep = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--assets") assets = std::stoul(argv[i + 1]);
    else if (a == "--workdir") work = argv[i + 1];
    else if (a == "--delays") delays = parse_delays(argv[i + 1]);
  }
  const std::string version = "1.21.11";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work / "mirror");

  // The server first: the mirror's URLs carry its port.
  test::LatencyServer server(work / "mirror");
  const std::string base = server.base();

  // The mirror, shaped like the real version.
  test::MirrorSpec spec;
  spec.versions = {fs::path(QT_FIXTURES_DIR) / "mojang/versions" / (version + ".json")};
  spec.asset_count = assets;
  spec.asset_size = asset_size;
  spec.client_jar_size = 28'000'000;
  spec.library_size = bench::library_size;
  auto mirror = test::build_mirror(spec, work / "mirror", base);
  auto endpoints_file = work / "endpoints.json";
  test::write_endpoints_file(mirror, endpoints_file);
  state::Endpoints endpoints;
  (void)endpoints.apply_file(endpoints_file);
  auto list = file_list(mirror, version, endpoints);
  uint64_t bytes = 0;
  for (const auto& e : list) bytes += e.size;
  fmt::print("mirror: {} files to fetch, {:.1f} MB ({} asset objects)\n", list.size(), static_cast<double>(bytes) / 1e6,
             mirror.files_of(test::MirrorFile::Kind::Asset).size());

  // The lists for curl and aria2c.
  {
    std::ofstream curl_cfg(work / "curl.cfg"), sums(work / "sha1.txt"), aria(work / "aria2.txt");
    for (const auto& e : list) {
      curl_cfg << "url = \"" << e.url << "\"\noutput = \"" << (work / "curl" / e.rel).string() << "\"\n";
      sums << e.sha1 << "  " << (work / "curl" / e.rel).string() << "\n";
      auto out = work / "aria2" / e.rel;
      aria << e.url << "\n  dir=" << out.parent_path().string() << "\n  out=" << out.filename().string()
           << "\n  checksum=sha-1=" << e.sha1 << "\n";
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::fflush(stdout);

  auto curl_with_sums = [&](const std::string& parallel) {
    fs::remove_all(work / "curl", ec);
    Figures f = run({"curl", "--parallel", "--parallel-max", parallel, "--create-dirs", "--no-progress-meter", "-f", "-K",
                     (work / "curl.cfg").string()});
    const uint64_t conns = server.connections();
    f += run({"sha1sum", "--quiet", "-c", (work / "sha1.txt").string()});
    return std::pair{f, conns};
  };

  for (int delay : delays) {
    server.set_delays(std::chrono::milliseconds(delay), std::chrono::milliseconds(delay));
    fmt::print("\n{} ms per request and per new connection\n", delay);
    fmt::print("{:<52} {:>11} {:>11} {:>12} {:>7}\n", "", "wall", "CPU", "peak RSS", "conns");
    const auto data = work / ("data-" + std::to_string(delay));
    server.reset_counts();
    auto a = run({self, "--child-install", data.string(), endpoints_file.string(), version},
                 (work / ("stages-a-" + std::to_string(delay) + ".txt")).string());
    print_row("(a) our cold installation", a, server.connections());

    server.reset_counts();
    auto [b, b_conns] = curl_with_sums("16");
    print_row("(b) curl --parallel --parallel-max 16 + sha1sum", b, b_conns);
    server.reset_counts();
    auto [c, c_conns] = curl_with_sums("6");
    print_row("(c) curl --parallel --parallel-max 6 + sha1sum", c, c_conns);

    // Without --disable-ipv6 this aria2c spends some 18 ms per file on address
    // lookups even for 127.0.0.1, which would make it look far slower than it is.
    fs::remove_all(work / "aria2", ec);
    server.reset_counts();
    auto d = run({"aria2c", "-j16", "-q", "--disable-ipv6=true", "--file-allocation=none", "--allow-overwrite=true",
                  "--auto-file-renaming=false", "--check-integrity=true", "-i", (work / "aria2.txt").string()});
    print_row("(d) aria2c -j16 with SHA-1 checks", d, server.connections());
    fmt::print("(a) / (b) = {:.2f}\n", a.wall_s / b.wall_s);

    if (delay == delays.front()) {
      server.reset_counts();
      auto e = run({self, "--child-install", data.string(), endpoints_file.string(), version},
                   (work / "stages-e.txt").string());
      print_row("(e) our warm re-run", e, server.connections());
      fmt::print("(e) / (a) = {:.3f}\n", e.wall_s / a.wall_s);
      fmt::print("stages of (a):\n{}stages of (e):\n{}",
                 bench::read_text(work / ("stages-a-" + std::to_string(delay) + ".txt")),
                 bench::read_text(work / "stages-e.txt"));
    }
  }
  if (keep) {
    fmt::print("kept {}\n", work.string());
    return 0;
  }
  fs::remove_all(work, ec);
  return 0;
}
