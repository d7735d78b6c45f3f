// Content catalogue figures against loopback stand-ins of Modrinth and
// CurseForge:
//  - an instance with many installed files (mods, resource packs, shader
//    packs; most known to Modrinth, some recorded from CurseForge, some
//    unknown): content_list and content_check_updates through the headless
//    driver, a first time (files get identified and recorded) and a second
//    time (everything recorded), each as its own process: wall time and peak
//    RSS; beside them sha1sum over the same files;
//  - the search over all platforms (content_search, platform "all") in
//    process, with no added latency and with added latency per request;
//    beside it curl fetching the same two search pages in parallel.
//
//   bench_catalogue [files] [latency_ms] [searches]     (default 500 30 40)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/search.hpp"
#include "common/measure.hpp"
#include "core/hash.hpp"
#include "instances/records.hpp"
#include "state/app_state.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "support/mock_server.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qt;

namespace {

// Fills an instance with generated files, then times driver processes, sha1sum, in-process
// searches and curl, all but sha1sum against a server run by this process. main writes the files
// and keeps an Installed entry for each; Platforms turns those entries into answers keyed by SHA-1
// or project id. The driver finds the server through an endpoints file, the in-process searches
// through the endpoints of their own AppState. The server's answers are complete before it starts
// and are only read afterwards, so its threads need no lock; the added latency is what main
// changes while it runs, hence the atomic.
constexpr const char* kKey = "bench-cf-key";
const std::string kMc = "1.20.1";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Deterministic, incompressible-looking bytes: every file is distinct.
std::string file_bytes(size_t index, size_t size) {
  std::string out(size, '\0');
  // The + 1 keeps the seed for file 0 from being zero: xorshift maps zero to zero, so the whole
  // file would be zero bytes.
  uint64_t x = 0x9E3779B97F4A7C15ull * (index + 1);
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// What the stand-in knows: per installed file, how the platforms see it.
struct Installed {
  // Relative to the game folder and with its subfolder, such as mods/mod-0008.jar. The same string
  // serves as the place on disk and as the path in the stored content row.
  std::string rel;
  std::string sha1;
  enum Kind { Modrinth, CurseForge, Unknown } kind = Unknown;
  bool newer = false;  // Modrinth has a newer version
  std::string type;
};

class Platforms {
 public:
  std::atomic<int> latency_ms{0};

  // A file's position in the list becomes part of its ids, so the list must stay in the order main
  // made it: file 8 is CurseForge project 100008 here and in the row main stores for it.
  Platforms(const std::vector<Installed>& files) {
    const json version_template =
        json::parse(read_text(test::fixtures_dir() / "modrinth/project_nucledoom_versions.json"))[0];
    const json mod_template = json::parse(read_text(test::fixtures_dir() / "curseforge/mod_238222_jei.json"))["data"];
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& f = files[i];
      if (f.kind == Installed::Modrinth) {
        // The fixture supplies a full version record and only the identifying fields are replaced,
        // so the answers keep the shape and weight of that record.
        json v = version_template;
        v["id"] = fmt::format("V{}", i);
        v["project_id"] = fmt::format("P{}", i);
        v["version_number"] = "1.0";
        v["files"][0]["hashes"]["sha1"] = f.sha1;
        identify_[f.sha1] = v;
        metas_[fmt::format("P{}", i)] = json{{"id", fmt::format("P{}", i)}, {"slug", fmt::format("project-{}", i)},
                                           {"title", fmt::format("Projekt {}", i)},
                                           {"icon_url", "https://cdn.example/icon.png"}, {"project_type", f.type}};
        if (f.newer) {
          v["id"] = fmt::format("V{}-2", i);
          v["version_number"] = "2.0";
          v["files"][0]["hashes"]["sha1"] = fmt::format("{:040x}", i);
          // Keyed by the hash of the installed file, while the version inside carries a made-up
          // hash of its own: 40 hex digits holding the index, so file 10 ends in 00a. Files
          // without a newer version get no entry, and their hashes are missing from the update
          // answer.
          updates_[f.sha1] = v;
        }
      } else if (f.kind == Installed::CurseForge) {
        json m = mod_template;
        m["id"] = 100000 + i;
        // The file id offered here is 900000 + i, whereas main records 800000 + i as the installed
        // one, so for file 8 the index names 900008 against an installed 800008.
        m["latestFilesIndexes"] = json::array({json{{"gameVersion", kMc}, {"fileId", 900000 + i},
                                                    {"filename", fmt::format("cf-{}.jar", i)}, {"releaseType", 1},
                                                    {"modLoader", 4}}});
        mods_[100000 + i] = m;
      }
    }
    json mr_hits = json::array(), cf_hits = json::array();
    for (int i = 0; i < 20; ++i) {
      mr_hits.push_back({{"project_id", fmt::format("mr{}", i)}, {"slug", fmt::format("mr-{}", i)},
                         {"title", fmt::format("Modrinth {}", i)}, {"description", "A mod."}, {"author", "someone"},
                         {"downloads", 1000 * i}, {"project_type", "mod"}});
      json m = mod_template;
      m["id"] = 200000 + i;
      m["name"] = fmt::format("CurseForge {}", i);
      cf_hits.push_back(m);
    }
    // Both search pages are turned into text once. A search request then costs the server a copy
    // and the wait, and JSON building stays out of the search times.
    mr_search_ = json{{"hits", mr_hits}, {"total_hits", 5000}}.dump();
    cf_search_ = json{{"data", cf_hits}, {"pagination", {{"totalCount", 9000}}}}.dump();

    // The handlers hold this object's address, so it must stay where it is for as long as the
    // server runs. They are registered before the start, when the maps and pages are already
    // filled.
    auto& http = server_.http();
    http.Post("/mr/version_files", [this](const httplib::Request& req, httplib::Response& res) {
      answer_hashes(req, res, identify_);
    });
    http.Post("/mr/version_files/update", [this](const httplib::Request& req, httplib::Response& res) {
      answer_hashes(req, res, updates_);
    });
    http.Get("/mr/projects", [this](const httplib::Request& req, httplib::Response& res) {
      wait();
      json out = json::array();
      // The ids arrive as a JSON array inside one query parameter. Unknown ids are dropped from
      // the answer, so it can be shorter than the list asked for.
      for (const auto& id : json::parse(req.get_param_value("ids")))
        if (auto it = metas_.find(id.get<std::string>()); it != metas_.end()) out.push_back(it->second);
      res.set_content(out.dump(), "application/json");
    });
    http.Post("/cf/mods", [this](const httplib::Request& req, httplib::Response& res) {
      wait();
      json out = json::array();
      const json body = json::parse(req.body);
      for (const auto& id : body["modIds"])
        if (auto it = mods_.find(id.get<uint64_t>()); it != mods_.end()) out.push_back(it->second);
      res.set_content(json{{"data", out}}.dump(), "application/json");
    });
    http.Get("/mr/search", [this](const httplib::Request&, httplib::Response& res) {
      wait();
      res.set_content(mr_search_, "application/json");
    });
    http.Get("/cf/mods/search", [this](const httplib::Request&, httplib::Response& res) {
      wait();
      res.set_content(cf_search_, "application/json");
    });
    server_.start();
  }

  std::string base() const { return server_.base(); }

 private:
  void wait() {
    // The value is read once, so a change by main in between cannot mix two settings in one
    // request. Zero skips the sleep altogether, as even a sleep of no length could give up the
    // processor.
    if (int ms = latency_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  // Identification and update check share this, differing only in the map they look in. The answer
  // is an object keyed by hash: unknown hashes are left out instead of being null, and a hash sent
  // twice appears once.
  void answer_hashes(const httplib::Request& req, httplib::Response& res, const std::map<std::string, json>& known) {
    wait();
    json out = json::object();
    const json body = json::parse(req.body);
    for (const auto& h : body["hashes"])
      if (auto it = known.find(h.get<std::string>()); it != known.end()) out[it->first] = it->second;
    res.set_content(out.dump(), "application/json");
  }

  test::MockServer server_;
  std::map<std::string, json> identify_, updates_, metas_;
  std::map<uint64_t, json> mods_;
  std::string mr_search_, cf_search_;
};

struct Stats {
  double mean = 0, p50 = 0, max = 0;
};

// Takes its own copy because it sorts. The list must not be empty, since the last element and the
// middle one are read without a check; main keeps at least one search and tests curl's list first.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Stats s;
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  // For an even count this is the upper of the two middle values, not their average: with 40 times
  // it is v[20], the 21st smallest.
  s.p50 = v[v.size() / 2];
  s.max = v.back();
  return s;
}

void print_process(const std::string& what, const bench::Figures& f, const std::string& note = "") {
  fmt::print("{:<52} {:>8.3f} s wall {:>8.3f} s cpu {:>8} KiB peak RSS {}\n", what, f.wall_s, f.cpu_s, f.peak_rss_kb, note);
}

}  // namespace

int main(int argc, char** argv) {
  // bench::run starts this same program again with --measure, so this has to come before the
  // arguments are read as counts. Otherwise the measuring process would begin a benchmark of its
  // own.
  if (argc >= 4 && std::string(argv[1]) == "--measure") return bench::measure_child(argv[2], argv + 3);
  // atoi gives 0 for text that is no number, which the lower bounds turn into 1 file, no latency
  // or 1 search.
  const int file_count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int latency = argc > 2 ? std::max(0, std::atoi(argv[2])) : 30;
  const int searches = argc > 3 ? std::max(1, std::atoi(argv[3])) : 40;

  test::TempHome home;
  // This and the key come before the first child process, because bench::run hands the environment
  // of this process on to whatever it starts.
  home.apply_to_process();
  ::setenv("QUARRYTIDE_CURSEFORGE_API_KEY", kKey, 1);

  // ---- the instance ------------------------------------------------------------
  std::string instance_id;
  std::vector<Installed> files;
  uint64_t total_bytes = 0;
  {
    // The state lives only in this block, so this process has let go of it before the driver
    // processes open the same data folder.
    auto state = state::AppState::create(home.data_dir(), home.config_dir());
    if (!state) {
      fmt::print(stderr, "state: {}\n", state.error().display());
      return 1;
    }
    state::InstanceSettings s;
    s.name = "Bench";
    s.mc_version = kMc;
    s.loader = state::Loader::Fabric;
    auto inst = instances::create_instance(**state, s);
    if (!inst) return 1;
    instance_id = inst->id;
    const fs::path game = state::instance_game_dir((*state)->data_dir, instance_id);
    for (int i = 0; i < file_count; ++i) {
      Installed f;
      // The last digit picks the platform and the tens digit the type, so each full block of ten
      // has 8 Modrinth files, 4 of them with a newer version, 1 CurseForge file and 1 unknown.
      // File 78 has slot 8 and share 7: a resource pack from CurseForge.
      const int slot = i % 10;
      f.kind = slot < 8 ? Installed::Modrinth : slot == 8 ? Installed::CurseForge : Installed::Unknown;
      f.newer = f.kind == Installed::Modrinth && i % 2 == 0;
      // 70 % mods, 20 % resource packs, 10 % shader packs.
      const int share = (i / 10) % 10;
      if (share < 7) {
        f.type = "mod";
        f.rel = fmt::format("mods/mod-{:04}.jar", i);
      } else if (share < 9) {
        f.type = "resourcepack";
        f.rel = fmt::format("resourcepacks/pack-{:04}.zip", i);
      } else {
        f.type = "shader";
        f.rel = fmt::format("shaderpacks/shader-{:04}.zip", i);
      }
      // Sizes run from 8 to 255 KiB. 7919 and 248 share no factor, so 248 files in a row all
      // differ in size: file 1 gives 7919 % 248 = 231, hence 239 KiB, and file 2 gives 214, hence
      // 222 KiB.
      const size_t size = 8 * 1024 + (static_cast<size_t>(i) * 7919 % 248) * 1024;
      const std::string bytes = file_bytes(i, size);
      test::write_file(game / f.rel, bytes);
      total_bytes += size;
      f.sha1 = core::sha1_hex(bytes);
      // Only these files get a row in advance. The Modrinth and unknown ones are left for the
      // driver to find on disk, which is what sets the first run apart from the second.
      if (f.kind == Installed::CurseForge) {
        state::InstalledContent row;
        row.path = f.rel;
        row.project_type = f.type == "mod" ? state::ContentType::Mod
                           : f.type == "shader" ? state::ContentType::Shader
                                                : state::ContentType::ResourcePack;
        row.platform = state::Platform::CurseForge;
        row.project_id = std::to_string(100000 + i);
        row.version_id = std::to_string(800000 + i);
        row.version_name = "cf-old.jar";
        if (!state::upsert_instance_content(**state, instance_id, row)) return 1;
      }
      files.push_back(std::move(f));
    }
  }
  // Needs the finished hashes, so it comes after the files are written, and it has to outlive the
  // driver runs and searches that talk to it.
  Platforms platforms(files);
  const fs::path work = home.root() / "bench";
  fs::create_directories(work);
  // Hangar gets a loopback address as well, though Platforms registers no handler under /hg, so
  // that a request to it does not leave the machine.
  const fs::path endpoints = work / "endpoints.json";
  test::write_file(endpoints, json{{"modrinth", platforms.base() + "/mr"}, {"curseforge", platforms.base() + "/cf"},
                                   {"hangar", platforms.base() + "/hg"}}
                                  .dump());
  size_t identified = 0, newer = 0, cf = 0;
  for (const auto& f : files) {
    // A bool adds 0 or 1. Unknown files are printed as the remainder: of 500 files, 400 are
    // identified and 50 come from CurseForge, which leaves 50.
    identified += f.kind == Installed::Modrinth;
    newer += f.newer;
    cf += f.kind == Installed::CurseForge;
  }
  fmt::print("bench_catalogue: {} files ({:.1f} MiB): {} known to Modrinth ({} with a newer version), {} from CurseForge, {} unknown\n\n",
             files.size(), static_cast<double>(total_bytes) / (1024.0 * 1024.0), identified, newer, cf,
             files.size() - identified - cf);

  // ---- content_list and content_check_updates through the driver -------------------
  auto driver_run = [&](const std::string& name, const std::string& lines) {
    const fs::path in = work / (name + ".in"), out = work / (name + ".out");
    test::write_file(in, lines);
    // The shell is there only to redirect standard input, which bench::run cannot do. exec then
    // replaces it with the driver, so the figures are not those of a waiting shell, and passing
    // the paths as $0 to $2 avoids quoting them.
    auto f = bench::run({"sh", "-c", "exec \"$0\" --endpoints \"$1\" < \"$2\"", QT_DRIVER_PATH, endpoints.string(), in.string()},
                        out.string(), (work / (name + ".err")).string());
    return std::make_pair(f, read_text(out));
  };
  auto call = [&](const std::string& cmd) {
    // The driver is given one command per line. The id can stay 1 because no process receives more
    // than one command.
    return json{{"id", 1}, {"cmd", cmd}, {"args", {{"instanceId", instance_id}}}}.dump() + "\n";
  };
  auto answer_size = [](const std::string& out) -> std::string {
    // Only the first output line is taken as the answer; without a line break, find returns npos
    // and substr takes the whole text. The size of "ok" shows that the run really handled the
    // files.
    auto a = json::parse(out.substr(0, out.find('\n')));
    if (!a.contains("ok")) {
      fmt::print(stderr, "command failed: {}\n", out);
      std::exit(1);
    }
    return fmt::format("({} items)", a["ok"].size());
  };

  fmt::print("driver processes (start-up included; the empty run is the start-up alone)\n");
  // With an empty input the driver has no command to carry out, so this row is the share to
  // subtract from the rows below.
  auto [empty, empty_out] = driver_run("empty", "");
  print_process("driver start and exit, no command", empty);
  // The order matters: the list of the first pass is the one that meets files without rows, and
  // the check after it already works on what that list left behind.
  for (const char* pass : {"first", "second"}) {
    auto [list, list_out] = driver_run(std::string(pass) + "-list", call("content_list"));
    print_process(fmt::format("content_list, {} run", pass), list, answer_size(list_out));
    auto [check, check_out] = driver_run(std::string(pass) + "-check", call("content_check_updates"));
    print_process(fmt::format("content_check_updates, {} run", pass), check, answer_size(check_out));
  }
  // The server is part of this process, so the new delay holds from the next request on without a
  // restart. The rows are in place by now, which makes this comparable with the second check
  // above.
  platforms.latency_ms = latency;
  {
    auto [check, check_out] = driver_run("latency-check", call("content_check_updates"));
    print_process(fmt::format("content_check_updates, +{} ms per request", latency), check, answer_size(check_out));
  }
  platforms.latency_ms = 0;
  {
    std::vector<std::string> argv{"sha1sum"};
    const fs::path game = state::instance_game_dir(home.data_dir(), instance_id);
    // All paths go to a single sha1sum process, so its start-up counts once, as it does for the
    // driver.
    for (const auto& f : files) argv.push_back((game / f.rel).string());
    print_process("sha1sum over the same files", bench::run(argv));
  }

  // ---- the search over all platforms ------------------------------------------
  auto state = state::AppState::create(home.data_dir(), home.config_dir());
  // This state is opened only after the last driver process has ended. Its endpoints are set
  // directly, since no endpoints file is read here.
  if (!state) return 1;
  (*state)->endpoints.modrinth = platforms.base() + "/mr";
  (*state)->endpoints.curseforge = platforms.base() + "/cf";
  (*state)->endpoints.hangar = platforms.base() + "/hg";
  catalogue_model::SearchQuery q;
  q.query = "sodium";
  q.page_size = 20;
  fmt::print("\ncontent_search in process, {} searches each (first page of 20)\n", searches);
  for (int ms : {0, latency}) {
    platforms.latency_ms = ms;
    // The same query on one platform and on all of them: the gap between the two rows is what the
    // additional platforms cost.
    for (auto platform : {catalogue_model::SearchPlatform::All, catalogue_model::SearchPlatform::Modrinth}) {
      q.platform = platform;
      std::vector<double> times;
      for (int i = 0; i < searches; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = catalogue::search_content(**state, q);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!r || r->hits.empty()) {
          fmt::print(stderr, "search failed: {}\n", r ? "no hits" : r.error().display());
          return 1;
        }
      }
      auto s = stats(times);
      fmt::print("{:<52} mean {:>7.2f} ms  p50 {:>7.2f} ms  max {:>7.2f} ms\n",
                 fmt::format("platform {}, +{} ms per request", platform == catalogue_model::SearchPlatform::All ? "all" : "modrinth", ms),
                 s.mean, s.p50, s.max);
    }
    // The same two pages fetched by curl in parallel, one process per search.
    if (std::system("command -v curl >/dev/null 2>&1") == 0) {
      const std::string cmd = fmt::format(
          "curl -s --no-progress-meter --parallel -o /dev/null -o /dev/null '{0}/mr/search?query=sodium&limit=10' "
          "-H 'x-api-key: {1}' '{0}/cf/mods/search?gameId=432&searchFilter=sodium&pageSize=10'",
          platforms.base(), kKey) + " 2>/dev/null";
      std::vector<double> times;
      for (int i = 0; i < searches; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // These times include starting a shell and curl. A failure ends the loop but keeps the
        // times so far; if the first one fails, no row is printed.
        if (std::system(cmd.c_str()) != 0) break;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      if (!times.empty()) {
        auto s = stats(times);
        fmt::print("{:<52} mean {:>7.2f} ms  p50 {:>7.2f} ms  max {:>7.2f} ms\n",
                   fmt::format("curl --parallel, both pages, +{} ms per request", ms), s.mean, s.p50, s.max);
      }
    }
  }
  platforms.latency_ms = 0;
  return 0;
}
