// Content installation figures: one mod with 20 required dependencies that
// need 29 more projects in turn — 50 files of 10 KB to 5 MB in all — from a
// loopback Modrinth stand-in that adds a delay to every request:
//   (a) our installation of the mod (versions, dependencies, files) into a Fabric instance,
//   (b) curl --parallel --parallel-max 16 fetching the same 50 files,
// each with wall time, CPU time and peak RSS, and the most requests the
// server had open at once (files alone and all requests). Then the same with
// every file N times larger: files stream to disk, so our peak RSS stays put.
//
//   bench_content [--request-ms MS] [--scale N] [--workdir DIR] [--keep]
//
// Needs curl for (b).

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/measure.hpp"
#include "common/stage_clock.hpp"
#include "content/install.hpp"
#include "core/hash.hpp"
#include "download/download.hpp"
#include "instances/records.hpp"
#include "runtime/app_handle.hpp"
#include "state/app_state.hpp"

namespace fs = std::filesystem;
using namespace qt;
using nlohmann::json;

namespace {

// Measures a content installation from the outside: main serves made-up projects from its own
// threads and starts itself again as a child that installs them. With the server in the parent,
// neither its CPU time nor its memory enters the child's figures. make_projects decides the
// dependency tree, sizes and hashes, Stand serves exactly that, and all_present compares the
// result on disk with it. Stand's counters cover one client at a time, so main reads them after
// the installation and resets them before curl starts.
constexpr size_t kDependencies = 20;
constexpr size_t kFiles = 50;
// Both the hash and the served bytes are built from blocks of this length, so a project takes
// about 64 KiB of memory however large its file is.
constexpr size_t kBlock = 64 * 1024;

// One project with one version and its file.
struct Project {
  std::string id;
  std::vector<std::string> requires_;
  uint64_t size = 0;
  std::string sha1;
  // This makes a Project large, one reason to keep it on the heap; its address also stays the same
  // while the list of projects grows.
  std::array<char, kBlock> block{};  // the file is this block repeated
  std::string file_name() const { return id + "-1.0.jar"; }
};

// File sizes spread log-uniformly between 10 KB and 5 MB; the first file is
// the largest and the last the smallest.
uint64_t file_size(size_t i) {
  // The two ends are fixed so that the range is really reached. main relies on it when it prints
  // the first size as the largest and the last as the smallest.
  if (i == 0) return 5'000'000;
  if (i + 1 == kFiles) return 10'000;
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  // u lies in [0, 1), and the size is 10,000 times 500 to the power u: u = 0.5 gives about 223,600
  // bytes, so half of the range of u falls below that.
  double u = static_cast<double>(x % 1000000) / 1e6;
  return static_cast<uint64_t>(std::exp(std::log(10'000.0) + u * (std::log(5'000'000.0) - std::log(10'000.0))));
}

// "mod" needs dep01..dep20; each further project subNN is needed by one of them.
std::vector<std::unique_ptr<Project>> make_projects(uint64_t scale) {
  std::vector<std::unique_ptr<Project>> out;
  auto add = [&](std::string id) {
    out.push_back(std::make_unique<Project>());
    out.back()->id = std::move(id);
    return out.back().get();
  };
  Project* root = add("mod");
  for (size_t d = 1; d <= kDependencies; ++d) root->requires_.push_back(fmt::format("dep{:02}", d));
  for (size_t d = 1; d <= kDependencies; ++d) add(fmt::format("dep{:02}", d));
  for (size_t s = 1; out.size() < kFiles; ++s) {
    add(fmt::format("sub{:02}", s));
    // Index 0 is "mod", hence the 1 +. The projects are dealt out in turn: sub01 goes to dep01,
    // sub20 to dep20, sub21 to dep01 again and sub29 to dep09, so dep01 to dep09 need two and the
    // others one.
    out[1 + (s - 1) % kDependencies]->requires_.push_back(out.back()->id);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    auto& p = *out[i];
    p.size = file_size(i) * scale;
    // The index goes into the seed, so the projects have different blocks and a file saved under
    // the wrong name would not match its hash.
    uint64_t x = 0x243F6A8885A308D3ull ^ (i * 0x9E3779B97F4A7C15ull);
    for (auto& c : p.block) {
      x += 0x9E3779B97F4A7C15ull;
      uint64_t z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      c = static_cast<char>((z ^ (z >> 27)) >> 56);
    }
    core::hash::Hasher h(core::hash::Algo::Sha1);
    // Hashes the file without ever building it, the last piece cut to what remains: 80,000 bytes
    // are one block of 65,536 and 14,464 more. The content provider in Stand must send the same
    // sequence, or the hash would not fit.
    for (uint64_t done = 0; done < p.size; done += kBlock) h.update(std::string_view(p.block.data(), std::min<uint64_t>(kBlock, p.size - done)));
    p.sha1 = h.finish_hex();
  }
  return out;
}

// The Modrinth stand-in: project records, version lists and the files, each
// request held back by the delay; counts the requests open at once.
class Stand {
 public:
  // Only pointers to the projects are kept, so the list must outlive the server; main declares it
  // first for that reason.
  Stand(const std::vector<std::unique_ptr<Project>>& projects, int request_ms) : request_ms_(request_ms) {
    for (const auto& p : projects) {
      by_id_[p->id] = p.get();
      by_file_[p->file_name()] = p.get();
    }
    // A request sleeps on its worker thread, so the pool has to be larger than the number of
    // connections a client opens. With too few threads the server, not the client, would limit the
    // requests open at once.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_tcp_nodelay(true);
    // httplib closes a connection after a set number of requests. The high limit keeps
    // reconnecting out of the figures.
    server_.set_keep_alive_max_count(100000);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    // The system picks a free port. Binding happens before the thread starts, so base() is right
    // as soon as the constructor ends.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Stand() {
    // listen_after_bind returns only once the server is stopped, so the join would wait forever in
    // the other order.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string file_url(const Project& p) const { return base() + "/files/" + p.file_name(); }
  void reset() {
    // The counts of open requests are left alone, because the requests bring them back to zero
    // themselves. Call this between clients, when nothing is running.
    peak_files_ = peak_all_ = 0;
    requests_ = 0;
  }
  int peak_files() const { return peak_files_; }
  int peak_all() const { return peak_all_; }
  int requests() const { return requests_; }

 private:
  static void raise(std::atomic<int>& peak, int now) {
    int seen = peak.load();
    // A failed exchange loads the current peak into seen, and the loop ends once that is not below
    // now. If one thread brings 6 and another has just stored 7, the first sees 7 and leaves it.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  void answer(const httplib::Request& req, httplib::Response& res) {
    ++requests_;
    // The peak is raised with the value the increment returned; reading the counter again could
    // miss a height reached only for a moment.
    raise(peak_all_, ++open_all_);
    const bool file = req.path.starts_with("/files/");
    if (file) raise(peak_files_, ++open_files_);
    // Must run exactly once on each way out, or the open counts drift. It captures by value
    // because for a file it runs after this method has returned.
    auto done = [this, file] {
      --open_all_;
      if (file) --open_files_;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(request_ms_));
    res.status = 404;
    if (file) {
      // "/files/" has 7 characters, so what remains is the bare name, such as mod-1.0.jar.
      auto it = by_file_.find(req.path.substr(7));
      if (it == by_file_.end()) {
        done();
        return;
      }
      const Project* p = it->second;
      res.status = 200;
      // Until the last byte went out, the request counts as open.
      res.set_content_provider(
          p->size, "application/java-archive",
          [p](size_t offset, size_t, httplib::DataSink& sink) {
            // The transfer can ask for any offset. For 70,000 in a file of 80,000 bytes, at is
            // 4,464 and the block has 61,072 bytes left, but the file only 10,000, so 10,000 are
            // sent.
            size_t at = offset % kBlock;
            size_t n = std::min<uint64_t>(kBlock - at, p->size - offset);
            return sink.write(p->block.data() + at, n);
          },
          [done](bool) { done(); });
      return;
    }
    if (req.path.starts_with("/mr/project/")) {
      std::string rest = req.path.substr(12);
      bool versions = rest.ends_with("/version");
      // Both routes end up with the bare id: dep01/version loses its 8 last characters and becomes
      // dep01. An id that is not known keeps the 404 set above.
      if (versions) rest.resize(rest.size() - 8);
      if (auto it = by_id_.find(rest); it != by_id_.end()) {
        res.status = 200;
        res.set_content((versions ? json::array({version(*it->second)}) : project(*it->second)).dump(), "application/json");
      }
    }
    done();
  }
  json project(const Project& p) const {
    return {{"id", p.id}, {"slug", p.id}, {"title", "Project " + p.id}, {"project_type", "mod"}};
  }
  json version(const Project& p) const {
    // Starts as an array so that a project without requirements sends [] and not null.
    json deps = json::array();
    for (const auto& r : p.requires_) deps.push_back({{"project_id", r}, {"dependency_type", "required"}});
    return {{"id", "v-" + p.id},
            {"project_id", p.id},
            {"name", p.id + " 1.0"},
            {"version_number", "1.0"},
            {"version_type", "release"},
            {"date_published", "2025-01-01T00:00:00Z"},
            {"game_versions", {"1.21.1"}},
            {"loaders", {"fabric"}},
            {"dependencies", deps},
            {"files",
             {{{"url", file_url(p)}, {"filename", p.file_name()}, {"primary", true}, {"size", p.size}, {"hashes", {{"sha1", p.sha1}}}}}}};
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  int request_ms_;
  std::map<std::string, const Project*> by_id_, by_file_;
  std::atomic<int> open_all_{0}, open_files_{0}, peak_all_{0}, peak_files_{0}, requests_{0};
};

// The child: a Fabric 1.21.1 instance, then the installation of "mod" into it.
int child_install(const fs::path& data, const fs::path& endpoints) {
  auto state = state::AppState::create(data, data / "config");
  if (!state) {
    fmt::print(stderr, "{}\n", state.error().display());
    return 1;
  }
  if (auto r = (*state)->endpoints.apply_file(endpoints); !r) {
    fmt::print(stderr, "{}\n", r.error().display());
    return 1;
  }
  state::InstanceSettings settings;
  settings.name = "Bench";
  settings.mc_version = "1.21.1";
  settings.loader = state::Loader::Fabric;
  settings.loader_version = "0.16.0";
  auto instance = instances::create_instance(**state, settings);
  if (!instance) {
    fmt::print(stderr, "{}\n", instance.error().display());
    return 1;
  }
  // The clock starts here, so opening the state and creating the instance are in the wall time of
  // the process but not in the stages.
  bench::StageClock clock;
  runtime::TaskPool pool;
  runtime::AppHandle app{**state, clock, pool};
  content::InstallRequest request;
  request.platform = state::Platform::Modrinth;
  request.project_id = "mod";
  request.project_type = state::ContentType::Mod;
  request.target.value = content::Target::Instance{instance->id, std::nullopt};
  auto result = content::install_content(app, request, true);
  if (!result) {
    fmt::print(stderr, "install failed: {}\n", result.error().display());
    return 1;
  }
  // 50 means that the dependencies of the dependencies were followed too; stopping one level down
  // would give 21.
  if (result->installed.size() != kFiles) {
    fmt::print(stderr, "installed {} projects, not {}\n", result->installed.size(), kFiles);
    return 1;
  }
  // The time before the first reported stage belongs to no stage, so it gets a line of its own.
  if (!clock.firsts.empty()) fmt::print("    {:<30} {:>8.3f} s\n", "(versions and dependencies)", clock.firsts[0].second);
  clock.print(30);
  return 0;
}

void print_row(const std::string& what, const bench::Figures& f, int peak_files, int peak_all) {
  fmt::print("  {:<40} {:>8.3f} s {:>8.3f} s {:>8.1f} MB {:>8} {:>8}\n", what, f.wall_s, f.cpu_s,
             static_cast<double>(f.peak_rss_kb) / 1024.0, peak_files, peak_all);
}

// Every file arrived whole, under its own name.
bool all_present(const std::vector<std::unique_ptr<Project>>& projects, const fs::path& folder) {
  bool ok = true;
  for (const auto& p : projects) {
    std::error_code ec;
    auto size = fs::file_size(folder / p->file_name(), ec);
    // ec is tested first, since the size means nothing after an error. The loop goes on after a
    // bad file so that all of them are listed.
    if (ec || size != p->size) {
      fmt::print("  !! {} missing or of the wrong size\n", p->file_name());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Both inner roles are settled before the options are read. For the installation they follow one
  // another: main starts the measuring process, which starts the child.
  if (argc >= 4 && std::string(argv[1]) == "--measure") return bench::measure_child(argv[2], argv + 3);
  if (argc == 4 && std::string(argv[1]) == "--child-install") return child_install(argv[2], argv[3]);

  int request_ms = 30;
  uint64_t scale = 8;
  fs::path work = fs::temp_directory_path() / "qt-bench-content";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--keep") keep = true;
    else if (a == "--request-ms" && has_value) request_ms = std::stoi(argv[++i]);
    else if (a == "--scale" && has_value) scale = std::stoull(argv[++i]);
    else if (a == "--workdir" && has_value) work = argv[++i];
  }
  std::error_code ec;
  // Deletes whatever the folder holds, also one given with --workdir, so that no old instance is
  // mistaken for the new one below.
  fs::remove_all(work, ec);
  fs::create_directories(work);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const bool curl = bench::have_program("curl");

  fmt::print("loopback Modrinth stand-in, {} ms added to every request\n", request_ms);
  fmt::print("\n  {:<40} {:>10} {:>10} {:>11} {:>8} {:>8}\n", "", "wall", "CPU", "peak RSS", "files", "all");
  fmt::print("  {:<40} {:>10} {:>10} {:>11} {:>17}\n", "", "", "", "", "(open at once)");
  std::string stages;
  // The second pass differs only in file size. With the default of 8, the largest file grows from
  // 5 MB to 40 MB and the smallest from 10 KB to 80 KB.
  for (uint64_t s : {uint64_t{1}, scale}) {
    auto projects = make_projects(s);
    uint64_t bytes = 0;
    for (const auto& p : projects) bytes += p->size;
    fmt::print("{} files, {:.1f} KB to {:.1f} MB, {:.1f} MB in all\n", projects.size(),
               static_cast<double>(projects.back()->size) / 1e3, static_cast<double>(projects.front()->size) / 1e6,
               static_cast<double>(bytes) / 1e6);
    Stand stand(projects, request_ms);
    const std::string name = fmt::format("x{}", s);
    const auto endpoints = work / ("endpoints-" + name + ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child reads it.
    std::ofstream(endpoints) << json{{"modrinth", stand.base() + "/mr"}}.dump();

    const auto data = work / ("data-" + name);
    auto ours = bench::run({self, "--child-install", data.string(), endpoints.string()}, (work / ("stages-" + name + ".txt")).string(),
                           (work / ("ours-" + name + ".err")).string());
    print_row("(a) our installation", ours, stand.peak_files(), stand.peak_all());
    // With 50 files waiting, fewer than the limit means the slots were not all used, and more
    // means the limit did not hold. For all requests together only the upper bound is checked.
    if (stand.peak_files() != static_cast<int>(download::kDownloadsInFlight) || stand.peak_all() > static_cast<int>(download::kDownloadsInFlight))
      fmt::print("  !! open at once: {} files, {} in all (limit {})\n", stand.peak_files(), stand.peak_all(), download::kDownloadsInFlight);
    const int our_requests = stand.requests();
    fs::path mods;
    // The parent does not know the id the child's instance got, but the data folder is new and
    // holds just that one.
    for (const auto& e : fs::directory_iterator(data / "instances", ec)) mods = e.path() / "minecraft/mods";
    all_present(projects, mods);
    // Collected here and printed after the loop, so the stage lines do not break up the table.
    stages += fmt::format("stages of (a), files x{} ({} requests):\n{}", s, our_requests, bench::read_text(work / ("stages-" + name + ".txt")));

    if (curl) {
      stand.reset();
      const auto cfg = work / ("curl-" + name + ".cfg");
      {
        // The inner block closes the file before curl reads it. Each url line is paired with the
        // output line after it.
        std::ofstream out(cfg);
        for (const auto& p : projects) out << "url = \"" << stand.file_url(*p) << "\"\noutput = \"" << (work / ("curl-" + name) / p->file_name()).string() << "\"\n";
      }
      auto c = bench::run({"curl", "--parallel", "--parallel-max", "16", "--create-dirs", "--no-progress-meter", "-f", "-K", cfg.string()}, "",
                          (work / ("curl-" + name + ".err")).string());
      print_row("(b) curl --parallel --parallel-max 16", c, stand.peak_files(), stand.peak_all());
      all_present(projects, work / ("curl-" + name));
    }
    // The downloads are removed after each pass, which limits the disk space needed. --keep
    // therefore leaves only the small files: endpoints, curl settings, stages and error output.
    fs::remove_all(data, ec);
    fs::remove_all(work / ("curl-" + name), ec);
  }
  fmt::print("\n{}", stages);
  if (keep) {
    fmt::print("kept {}\n", work.string());
    return 0;
  }
  fs::remove_all(work, ec);
  return 0;
}
