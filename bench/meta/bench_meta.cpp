// Version metadata figures: reading and resolving the largest real version
// document and a Forge chain, and listing versions from the manifest, each
// many times; beside them the same reading done by jq, the tool a user would
// otherwise reach for.
//
//   bench_meta [iterations]      (default 1000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/random.hpp"
#include "meta/manifest.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"
#include "support/mock_server.hpp"

namespace fs = std::filesystem;
using namespace qt;

namespace {

const fs::path kFixtures = QT_FIXTURES_DIR;

// Exits the process on failure, so callers can use the returned text without a check of their own.
std::string must_read(const fs::path& p) {
  auto r = core::files::read(p);
  if (!r) {
    fmt::print(stderr, "cannot read {}: {}\n", p.string(), r.error().display());
    std::exit(1);
  }
  return *r;
}

// Runs `body` n times and prints total and per-run time; `body` returns a
// number that is printed so the work cannot be optimised away.
template <class F>
void measure(const std::string& what, int n, F&& body) {
  // Sum of the body's results over the runs. Divided by n for the printout it gives back the value
  // of one run, such as a library count, when the runs agree.
  size_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) sink += body();
  auto dt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // dt is in milliseconds, so dt * 1000 / n is microseconds per run: 250 ms over 1000 runs prints
  // 250.0 us/run. n must be at least 1, because the check value is an integer division by it.
  fmt::print("{:<58} {:>6} runs {:>10.1f} ms {:>10.1f} us/run   (check {})\n", what, n, dt, dt * 1000.0 / n, sink / static_cast<size_t>(n));
}

bool have_jq() { return std::system("command -v jq >/dev/null 2>&1") == 0; }

void measure_jq(const std::string& what, int n, const std::string& filter, const fs::path& file) {
  // The single quotes keep the shell away from the pipes, brackets and double quotes in the
  // filter, so neither the filter nor the path may contain a single quote.
  std::string cmd = fmt::format("jq '{}' '{}' >/dev/null", filter, file.string());
  // A run counts 1 when the command succeeds and 0 otherwise, so the check column shows 1 only if
  // every run succeeded: 19 successes in 20 runs divide to 0. The time includes starting a shell
  // and jq.
  measure(what, n, [&] { return static_cast<size_t>(std::system(cmd.c_str()) == 0); });
}

// The real (trimmed) manifest grown to the full manifest's 907 entries by
// repeating its entries under new ids.
std::string full_size_manifest(const std::string& real) {
  auto doc = core::json::ordered::parse(real);
  // A copy, not a reference: the loop below appends to the array, which would invalidate iterators
  // into it.
  auto base = doc["versions"];
  auto& versions = doc["versions"];
  // With 59 entries, copies 1 to 14 bring the array to 885 and copy 15 adds the last 22. The
  // source list must not be empty, or this loop would never end.
  for (int copy = 1; versions.size() < 907; ++copy)
    for (const auto& e : base) {
      if (versions.size() >= 907) break;
      auto x = e;
      // The copy number keeps repeated ids apart, as in "x-copy1" and "x-copy2".
      x["id"] = e["id"].get<std::string>() + "-copy" + std::to_string(copy);
      versions.push_back(std::move(x));
    }
  return doc.dump(2);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  // atoi gives 0 for text that is no number, so such an argument falls back to 1000 as zero and
  // negative counts do. The divisions in measure rely on n being positive.
  if (n <= 0) n = 1000;
  const state::Endpoints endpoints;
  // The random suffix gives each run its own folder, so an earlier or parallel run cannot supply
  // its files or cache.
  const fs::path work = fs::temp_directory_path() / ("qt-bench-meta-" + core::random::hex(6));
  const fs::path data = work / "data";

  fmt::print("bench_meta: {} iterations, fixtures {}\n\n", n, kFixtures.string());

  // ---- the largest real version document ----------------------------------------
  fs::path largest;
  for (const auto& dir : {"mojang/versions", "forge", "fabric", "quilt"})
    for (const auto& e : fs::directory_iterator(kFixtures / dir)) {
      auto name = e.path().filename().string();
      // These folders also hold install profiles, promotion lists and "v2_" files, which are left
      // out so that they cannot win on size.
      if (name.find("install_profile") != std::string::npos || name.find("promotions") != std::string::npos ||
          name.rfind("v2_", 0) == 0)
        continue;
      if (largest.empty() || fs::file_size(e.path()) > fs::file_size(largest)) largest = e.path();
    }
  const std::string text = must_read(largest);
  fmt::print("largest version document: {} ({} bytes)\n", largest.filename().string(), text.size());
  auto doc = meta::VersionJson::deserialize_str(text);
  // Checked once here; the timed bodies below parse the same text and dereference the result
  // without a check.
  if (!doc) return 1;
  measure("read (text reader)", n, [&] { return meta::VersionJson::deserialize_str(text)->libraries.size(); });
  // Works on the document parsed above, so reading is not in this figure; the two "read + resolve"
  // figures parse afresh in each run.
  measure("resolve libraries (Linux)", n,
          [&] { return meta::resolve_libraries(data, doc->libraries, true, endpoints, platform::kLinuxX64).size(); });
  measure("read + resolve (Linux)", n, [&] {
    auto v = meta::VersionJson::deserialize_str(text);
    return meta::resolve_libraries(data, v->libraries, true, endpoints, platform::kLinuxX64).size();
  });
  measure("read + resolve (Windows)", n, [&] {
    auto v = meta::VersionJson::deserialize_str(text);
    return meta::resolve_libraries(data, v->libraries, true, endpoints, platform::kWindowsX64).size();
  });
  measure("write back (fixed layout, in memory)", n, [&] { return doc->to_text().size(); });

  // ---- a Forge chain from installed files -------------------------------------
  fmt::print("\nForge chain: 1.12.2-forge-14.23.5.2860 -> 1.12.2, from files\n");
  // Both documents are written under the data folder first, because resolve_version_chain is given
  // only that folder and an id and reads the files from there.
  for (const auto* f : {"mojang/versions/1.12.2.json", "forge/installer_version_forge-1.12.2-14.23.5.2860.json"}) {
    auto v = meta::VersionJson::deserialize_str(must_read(kFixtures / f));
    if (!v || !meta::write_version_json(data, *v)) return 1;
  }
  measure("resolve_version_chain (2 files)", n,
          [&] { return meta::resolve_version_chain(data, "1.12.2-forge-14.23.5.2860")->libraries.size(); });
  measure("resolve_version_chain + resolve_libraries (Linux)", n, [&] {
    auto v = meta::resolve_version_chain(data, "1.12.2-forge-14.23.5.2860");
    return meta::resolve_libraries(data, v->libraries, false, endpoints, platform::kLinuxX64).size();
  });

  // ---- listing versions from the manifest ---------------------------------------
  const std::string real = must_read(kFixtures / "mojang/version_manifest_v2.trimmed.json");
  const std::string full = full_size_manifest(real);
  fmt::print("\nmanifest: real trimmed copy ({} entries, {} bytes); full-size ({} entries, {} bytes)\n", 59, real.size(), 907,
             full.size());
  for (const auto* which : {"real", "full"}) {
    const std::string& body = std::string(which) == "real" ? real : full;
    measure(fmt::format("parse + filter, {} manifest", which), n, [&] {
      // Parsing belongs inside the timed body: filter_manifest is handed the entries by move, so
      // each run needs a fresh manifest.
      auto m = core::json::from_text<meta::VersionManifest>(body);
      return meta::filter_manifest(std::move(m->versions)).size();
    });
  }
  {
    // Served uncompressed: the mock would otherwise spend its time compressing.
    test::MockServer srv;
    std::string served = full;
    // The handler refers to the string instead of copying it, so the string has to stay alive
    // while the server answers. The binary content type is what keeps the reply uncompressed.
    srv.http().Get("/mc/game/version_manifest_v2.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(served, "application/octet-stream");
    });
    srv.start();
    auto http = net::HttpClient::create();
    if (!http) return 1;
    // A fifth of the runs, but at least one: n = 3 would otherwise give 0 and a division by zero
    // in measure.
    int m = std::max(1, n / 5);
    measure("fetch_version_manifest, full, loopback HTTP + cache write", m,
            [&] { return meta::fetch_version_manifest(**http, srv.base(), data)->size(); });
    http->reset();
    srv.stop();
    // Has to follow the online measurement: with the server stopped, the fetch can only be
    // answered from the manifest that the earlier runs cached under the data folder.
    auto offline = net::HttpClient::create();
    if (!offline) return 1;
    measure("fetch_version_manifest, full, host closed -> cache", m,
            [&] { return meta::fetch_version_manifest(**offline, srv.base(), data)->size(); });
  }

  // ---- the same reading with jq ----------------------------------------------
  if (have_jq()) {
    // Each jq run starts a process, so only a fiftieth of the iterations are made: 20 for the
    // default 1000.
    int m = std::max(1, n / 50);
    auto full_file = work / "version_manifest_full.json";
    (void)core::files::write_atomic(full_file, full);
    fmt::print("\njq (one process per run)\n");
    measure_jq("jq: libraries of the largest document", m, "[.libraries[].name] | length", largest);
    measure_jq("jq: releases and snapshots of the full manifest", m,
               "[.versions[] | select(.type == \"release\" or .type == \"snapshot\")] | length", full_file);
  } else {
    fmt::print("\njq not found: no comparison\n");
  }

  std::error_code ec;
  // The error_code overload does not throw on a file system error, so a failed cleanup leaves the
  // exit status at 0.
  fs::remove_all(work, ec);
  return 0;
}
