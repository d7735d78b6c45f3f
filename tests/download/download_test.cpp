#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "core/archive.hpp"
#include "core/hash.hpp"
#include "download/download.hpp"
#include "support/install_support.hpp"
#include "support/latency_server.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"

namespace qt::download {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::Progress;

struct DownloadFixture : ::testing::Test {
  test::TempHome home;
  test::LoopbackMirror mirror{test::MirrorSpec{}};
  std::unique_ptr<net::HttpClient> http = std::move(*net::HttpClient::create());
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "inst-1"};
  std::filesystem::path dir = home.root() / "files";

  // Serves bytes at /f/<name>; returns the URL.
  std::string serve(const std::string& name, const std::string& bytes) {
    test::write_file(mirror.content().folder / "f" / name, bytes);
    return mirror.base() + "/f/" + name;
  }
  size_t requests_for(const std::string& name) const {
    size_t n = 0;
    for (const auto& r : mirror.requests()) n += r == "/f/" + name;
    return n;
  }
};

TEST_F(DownloadFixture, PresentFilesAreAcceptedWithoutARequest) {
  struct Case {
    const char* what;
    std::string on_disk;
    std::optional<uint64_t> size;
    bool acceptable;
  } cases[] = {
      {"right size, other content", "XXXX", 4, true},
      {"no size, empty file", "", std::nullopt, true},
      {"no size, any file", "abc", std::nullopt, true},
      {"wrong size", "abc", 4, false},
  };
  for (const auto& c : cases) {
    auto target = dir / c.what;
    test::write_file(target, c.on_disk);
    download::DownloadJob job{serve("p", "good"), target, c.size, core::sha1_hex("good"), std::nullopt};
    EXPECT_EQ(download::download_target_acceptable(job), c.acceptable) << c.what;
  }
  // A folder at the target is never acceptable; a missing file neither.
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(download::download_target_acceptable({"x", dir / "folder", std::nullopt, {}, {}}));
  EXPECT_FALSE(download::download_target_acceptable({"x", dir / "missing", std::nullopt, {}, {}}));

  mirror.clear_requests();
  auto target = dir / "right size, other content";
  ASSERT_TRUE(download::download_file(*http, {serve("p", "good"), target, 4, core::sha1_hex("good"), std::nullopt}));
  EXPECT_EQ(test::read_file(target), "XXXX");
  EXPECT_EQ(mirror.request_count(), 0u);
}

TEST_F(DownloadFixture, VerifiedBodiesReachTheTarget) {
  const std::string body = "the body";
  struct Case {
    const char* name;
    std::optional<std::string> sha1, sha256;
  } cases[] = {
      {"plain", std::nullopt, std::nullopt},
      {"sha1-lower", core::sha1_hex(body), std::nullopt},
      {"sha1-upper", [&] {
         auto s = core::sha1_hex(body);
         for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return s;
       }()},
      {"both", core::sha1_hex(body), core::hash::sha256_hex(body)},
  };
  for (const auto& c : cases) {
    auto target = dir / "deep" / "er" / (std::string(c.name) + ".jar");
    ASSERT_TRUE(download::download_file(*http, {serve(c.name, body), target, std::nullopt, c.sha1, c.sha256})) << c.name;
    EXPECT_EQ(test::read_file(target), body) << c.name;
  }
  // Zero bytes, no digests: an empty file.
  ASSERT_TRUE(download::download_file(*http, {serve("empty", ""), dir / "empty.bin", std::nullopt, {}, {}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.bin"), 0u);
  // A body longer than the job's size is written when its digest matches;
  // the next pass then finds it unacceptable and fetches it again.
  download::DownloadJob longer{serve("longer", body), dir / "longer.bin", 3, core::sha1_hex(body), {}};
  ASSERT_TRUE(download::download_file(*http, longer));
  EXPECT_EQ(test::read_file(dir / "longer.bin"), body);
  mirror.clear_requests();
  ASSERT_TRUE(download::download_all(*http, reporter, "Pass", {longer}));
  EXPECT_EQ(requests_for("longer"), 1u);
  // No temporary file is left beside the targets.
  for (const auto& f : test::tree_of(dir)) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

// A declared size bounds a transfer: up to twice it plus 1 MiB may come (a
// record a little off still installs when the digests match), one byte more
// and the transfer stops with the size error and leaves nothing.
TEST_F(DownloadFixture, DeclaredSizeIsALimitNotAPromise) {
  constexpr uint64_t kDeclared = 64 * 1024;
  const uint64_t limit = declared_size_limit(kDeclared);
  EXPECT_EQ(limit, 2 * kDeclared + (1 << 20));
  EXPECT_EQ(declared_size_limit(UINT64_MAX / 2), UINT64_MAX);
  struct Case {
    const char* name;
    uint64_t length;
    bool installs;
  } cases[] = {{"slightly-longer", kDeclared + 1000, true}, {"at-the-limit", limit, true}, {"past-the-limit", limit + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.length, 'b');
    const auto url = serve(c.name, body);
    const auto target = dir / c.name / "mod.jar";
    auto r = download::download_file(*http, {url, target, kDeclared, core::sha1_hex(body), std::nullopt});
    if (c.installs) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(std::filesystem::file_size(target), c.length);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Download fehlgeschlagen: " + url + ": Größe stimmt nicht (erwartet 65536 Bytes, erhalten mehr)");
    EXPECT_EQ(requests_for(c.name), 3u);
    EXPECT_TRUE(test::tree_of(dir / c.name).empty());
  }
}

// A host that answers a file declared as 64 KiB with 256 MiB: every attempt
// stops near the limit, and nothing stays on disk.
TEST(DeclaredSize, AHostSendingFarMoreIsCutOffOnEveryAttempt) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
  test::TempHome home;
  test::MockServer srv;
  std::mutex m;
  std::vector<size_t> sent;  // per request: the bytes the server got out
  const std::string chunk(64 * kKiB, 'f');
  srv.http().Get("/huge.jar", [&](const httplib::Request&, httplib::Response& res) {
    size_t attempt = 0;
    {
      std::lock_guard lock(m);
      attempt = sent.size();
      sent.push_back(0);
    }
    res.set_content_provider(256 * kMiB, "application/java-archive",
                             [&, attempt](size_t, size_t length, httplib::DataSink& sink) {
                               const size_t n = std::min(length, chunk.size());
                               if (!sink.write(chunk.data(), n)) return false;
                               std::lock_guard lock(m);
                               sent[attempt] += n;
                               return true;
                             });
  });
  srv.start();
  auto http = std::move(*net::HttpClient::create());
  const auto dir = home.root() / "mods";
  const std::string url = srv.base() + "/huge.jar";
  auto r = download::download_file(*http, {url, dir / "huge.jar", 64 * kKiB, std::string(40, '0'), std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Download fehlgeschlagen: " + url + ": Größe stimmt nicht (erwartet 65536 Bytes, erhalten mehr)");
  EXPECT_FALSE(std::filesystem::exists(dir) && !test::tree_of(dir).empty());
  srv.stop();
  std::lock_guard lock(m);
  ASSERT_EQ(sent.size(), 3u);
  std::string figures;
  for (size_t n : sent) {
    // The limit (1.125 MiB) plus what the loopback's socket buffers hold.
    EXPECT_LT(n, 16 * kMiB);
    figures += std::to_string(n) + " ";
  }
  ::testing::Test::RecordProperty("bytes_sent_per_attempt", figures);
}

// A host that sends without end, and a file system whose free space the
// test keeps: a budget less what lies on disk in the download folder. The
// mock stops on its own after 128 MiB; /claims announces 10^15 bytes.
struct EndlessHost : ::testing::Test {
  static constexpr uint64_t kKiB = 1024, kMiB = 1024 * kKiB;
  static constexpr uint64_t kServed = 128 * kMiB;
  static constexpr uint64_t kAbsurd = 1'000'000'000'000'000;
  // What the loopback's socket buffers take beyond what the client reads
  // (receive buffers grow up to 32 MiB on these machines).
  static constexpr uint64_t kSocketSlack = 48 * kMiB;
  test::TempHome home;
  test::MockServer srv;
  std::atomic<uint64_t> sent{0};
  std::atomic<int> requests{0};
  uint64_t budget = 0;        // the free space before anything is written
  uint64_t most_on_disk = 0;  // the most the free-space function saw written
  const std::string small = std::string(100 * kKiB, 's');
  std::unique_ptr<net::HttpClient> http = std::move(*net::HttpClient::create());
  std::filesystem::path dir = home.root() / "files";

  EndlessHost() {
    auto endless = test::endless_body(kServed, sent);
    srv.http().Get("/endless", [this, endless](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_chunked_content_provider("application/java-archive", endless);
    });
    srv.http().Get("/claims", [this, endless](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content_provider(kAbsurd, "application/java-archive",
                               [endless](size_t offset, size_t, httplib::DataSink& sink) {
                                 return offset < kServed && endless(offset, sink);
                               });
    });
    srv.http().Get("/small", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(small, "application/java-archive");
    });
    srv.start();
  }
  // The server's workers use the members until it stops.
  ~EndlessHost() override { srv.stop(); }

  std::string url(const char* path) const { return srv.base() + path; }
  uint64_t on_disk() const {
    uint64_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
  }
  FreeSpace measured() {
    return [this](const std::filesystem::path&) -> core::Result<uint64_t> {
      const uint64_t used = on_disk();
      most_on_disk = std::max(most_on_disk, used);
      return used >= budget ? 0 : budget - used;
    };
  }
  static uint64_t mib_up(uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }
  core::Status receive(const Transfer& t) {
    return receive_file(*http, t, [](const Received&) -> core::Status { return {}; });
  }
};

// A size the record states that does not fit beside the reserve is refused
// before the request is sent; one that fits exactly is fetched.
TEST_F(EndlessHost, AStatedSizeBeyondTheFreeSpaceIsRefusedBeforeTheFirstByte) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<uint64_t> declared, exact;
    std::optional<uint64_t> budget;  // none: the real file system
    bool fits;
  } cases[] = {
      {"absurd declared size", "/endless", kAbsurd, std::nullopt, std::nullopt, false},
      {"absurd exact size", "/claims", std::nullopt, kAbsurd, std::nullopt, false},
      {"one byte short", "/endless", 200 * kMiB, std::nullopt, 200 * kMiB + core::unpack_reserve(200 * kMiB) - 1, false},
      {"exactly room", "/small", 100 * kKiB, std::nullopt, 100 * kKiB + core::unpack_reserve(100 * kKiB), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests = 0;
    budget = c.budget.value_or(0);
    Transfer t{.url = url(c.path), .target = dir / c.name / "mod.jar", .exact_size = c.exact, .declared_size = c.declared};
    if (c.budget) t.free_space = measured();
    auto r = receive(t);
    if (c.fits) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(test::read_file(t.target), small);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Download);
    const uint64_t size = c.declared ? *c.declared : *c.exact;
    const std::string start = "Download fehlgeschlagen: " + t.url + ": nicht genug Speicherplatz (die Datei braucht " +
                              std::to_string(mib_up(size)) + " MB, " + std::to_string(mib_up(core::unpack_reserve(size))) +
                              " MB bleiben frei, ";
    EXPECT_EQ(r.error().display().substr(0, start.size()), start);
    if (c.budget) {
      EXPECT_EQ(r.error().display(), start + std::to_string(*c.budget / kMiB) + " MB sind frei)");
    }
    EXPECT_EQ(requests.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / c.name));
  }
}

// While the body arrives the free space is asked again and again: a host
// that sends more than the disk holds (no size stated, or a stated size it
// goes beyond) is stopped before the reserve is touched, and the partial
// file is gone.
TEST_F(EndlessHost, ATransferStopsBeforeTheFreeSpaceFallsUnderTheReserve) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<uint64_t> declared;
  } cases[] = {{"no size, no length", "/endless", std::nullopt},
               {"no size, absurd length", "/claims", std::nullopt},
               {"declared 16 MiB, sends more", "/endless", 16 * kMiB}};
  std::string figures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t room = 24 * kMiB;  // what may be written before the reserve
    budget = core::unpack_reserve(c.declared.value_or(0)) + room;
    most_on_disk = 0;
    sent = 0;
    Transfer t{.url = url(c.path), .target = dir / c.name / "mod.jar", .declared_size = c.declared, .free_space = measured()};
    auto r = receive(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Download);
    const std::string start = "Download fehlgeschlagen: " + t.url + ": Speicherplatz wird knapp, Download abgebrochen (";
    EXPECT_EQ(r.error().display().substr(0, start.size()), start) << r.error().display();
    EXPECT_LE(most_on_disk, room);
    EXPECT_GT(most_on_disk, 0u);
    EXPECT_LT(sent.load(), room + kSocketSlack);
    EXPECT_TRUE(test::tree_of(dir / c.name).empty());
    figures += std::to_string(most_on_disk) + " ";
  }
  RecordProperty("most_bytes_on_disk", figures);
}

// A body whose record states no size stops at the cap (1 GiB; shortened
// here), whatever length the host announces; up to the cap it is taken.
TEST_F(EndlessHost, ABodyWithoutAStatedSizeStopsAtTheCap) {
  EXPECT_EQ(Transfer{}.unknown_size_cap, uint64_t{1} << 30);
  const uint64_t cap = 8 * kMiB;
  for (const char* path : {"/endless", "/claims"}) {
    SCOPED_TRACE(path);
    sent = 0;
    budget = UINT64_MAX;
    most_on_disk = 0;
    const auto target = dir / (std::string(path + 1) + ".jar");
    Transfer t{.url = url(path), .target = target, .free_space = measured(), .unknown_size_cap = cap};
    auto r = receive(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Download fehlgeschlagen: " + t.url + ": zu groß ohne angegebene Größe (mehr als 8 MiB erhalten)");
    EXPECT_LE(most_on_disk, cap);
    EXPECT_LT(sent.load(), cap + kSocketSlack);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(test::tree_of(dir).empty());
  }
  Transfer exact{.url = url("/small"), .target = dir / "small.jar", .unknown_size_cap = small.size()};
  ASSERT_TRUE(receive(exact));
  EXPECT_EQ(test::read_file(dir / "small.jar"), small);
}

// Too little room, or too much body for no stated size, is no passing
// fault: the download gives up after the first attempt.
TEST_F(EndlessHost, SpaceFailuresAreNotRetried) {
  test::LogCapture logs(home.root());
  struct Case {
    const char* name;
    std::optional<uint64_t> size;
    int requests;
  } cases[] = {{"absurd", kAbsurd, 0}, {"runs-out", std::nullopt, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests = 0;
    budget = core::unpack_reserve(0) + 8 * kMiB;
    const std::string mark = std::string("case=") + c.name;
    DownloadJob job{url("/endless") + "?" + mark, dir / c.name / "mod.jar", c.size, std::string(40, '0'), std::nullopt,
                    measured()};
    auto r = download_file(*http, job);
    ASSERT_FALSE(r);
    EXPECT_EQ(requests.load(), c.requests);
    EXPECT_EQ(logs.lines_with({"(Versuch 1)", mark}).size(), 1u);
    EXPECT_EQ(logs.lines_with({"(Versuch 2)", mark}).size(), 0u);
    EXPECT_TRUE(test::tree_of(dir / c.name).empty());
  }
}

// Every case fails on all three attempts; they run side by side to share the pauses.
TEST_F(DownloadFixture, ThreeFailedAttemptsReturnTheLastError) {
  test::LogCapture logs(home.root());
  const std::string body = "payload";
  auto url404 = serve("gone", body);
  mirror.set_fault("/f/gone", Fault{.status = 404});
  auto url_short = serve("short", body);
  auto url_sha256 = serve("sha256", body);
  auto url_upper_bad = serve("upper", body);
  test::write_file(dir / "kept.jar", "old content of other size");

  struct Case {
    download::DownloadJob job;
    std::string display;
  };
  std::vector<Case> cases{
      {{url404, dir / "gone.jar", std::nullopt, std::nullopt, std::nullopt},
       "Download fehlgeschlagen: " + url404 + " (HTTP 404)"},
      {{url_short, dir / "kept.jar", 5, "abc", std::nullopt},
       "Download fehlgeschlagen: " + url_short + ": Prüfsumme stimmt nicht (erwartet abc, erhalten " + core::sha1_hex(body) + ")"},
      {{url_sha256, dir / "sha256.jar", std::nullopt, core::sha1_hex(body), std::string(64, '0')},
       "Download fehlgeschlagen: " + url_sha256 + ": Prüfsumme stimmt nicht (erwartet " + std::string(64, '0') +
           ", erhalten " + core::hash::sha256_hex(body) + ")"},
      {{url_upper_bad, dir / "upper.jar", std::nullopt, "ABCDEF0123ABCDEF0123ABCDEF0123ABCDEF0123", std::nullopt},
       "Download fehlgeschlagen: " + url_upper_bad +
           ": Prüfsumme stimmt nicht (erwartet ABCDEF0123ABCDEF0123ABCDEF0123ABCDEF0123, erhalten " + core::sha1_hex(body) + ")"},
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::future<core::Status>> runs;
  for (const auto& c : cases) runs.push_back(std::async(std::launch::async, [&] { return download::download_file(*http, c.job); }));
  for (size_t i = 0; i < cases.size(); ++i) {
    auto r = runs[i].get();
    ASSERT_FALSE(r) << cases[i].display;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Download);
    EXPECT_EQ(r.error().display(), cases[i].display);
  }
  // Pauses of 0.5, 1 and 1.5 seconds, the last one before the error returns.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3000ms);
  EXPECT_EQ(requests_for("gone"), 3u);
  // Three warnings, numbered, each with the display text.
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(logs.lines_with({"[quarrytide_lib::download][WARN] Download fehlgeschlagen (Versuch " + std::to_string(n) +
                               "): " + cases[0].display})
                  .size(),
              1u)
        << n;
  // The failed checks left the existing target alone and no temporary files.
  EXPECT_EQ(test::read_file(dir / "kept.jar"), "old content of other size");
  EXPECT_FALSE(std::filesystem::exists(dir / "sha256.jar"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.jar"));
  for (const auto& f : test::tree_of(dir)) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_F(DownloadFixture, OneFailedAttemptThenSuccess) {
  test::LogCapture logs(home.root());
  const std::string body(100000, 'b');
  struct Case {
    const char* name;
    Fault fault;
  } cases[] = {
      {"status", Fault{.status = 503, .times = 1}},
      {"truncated", Fault{.truncate = true, .times = 1}},
      {"corrupt", Fault{.corrupt = true, .times = 1}},
  };
  std::vector<std::future<core::Status>> runs;
  for (const auto& c : cases) {
    auto url = serve(c.name, body);
    mirror.set_fault(std::string("/f/") + c.name, c.fault);
    runs.push_back(std::async(std::launch::async, [this, url, name = std::string(c.name), &body] {
      return download::download_file(*http, {url, dir / (name + ".bin"), body.size(), core::sha1_hex(body), std::nullopt});
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].get()) << cases[i].name;
    EXPECT_EQ(test::read_file(dir / (std::string(cases[i].name) + ".bin")), body);
    EXPECT_EQ(requests_for(cases[i].name), 2u);
    EXPECT_EQ(logs.lines_with({"(Versuch 1)", std::string("/f/") + cases[i].name}).size(), 1u);
    EXPECT_EQ(logs.lines_with({"(Versuch 2)", std::string("/f/") + cases[i].name}).size(), 0u);
  }
}

TEST_F(DownloadFixture, PassWithEverythingPresentReportsOnceAndAsksNothing) {
  test::write_file(dir / "a", "1");
  test::write_file(dir / "b", "22");
  mirror.clear_requests();
  ASSERT_TRUE(download::download_all(*http, reporter, "Assets",
                                     {{serve("a", "x"), dir / "a", 1, {}, {}}, {serve("b", "y"), dir / "b", std::nullopt, {}, {}}}));
  EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Assets", 0, 0}}));
  EXPECT_EQ(mirror.request_count(), 0u);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(core::json::dump(events[0].second), R"({"instanceId":"inst-1","stage":"Assets","done":0,"total":0})");
}

TEST_F(DownloadFixture, PassRunsEveryJobAndReturnsTheFirstErrorInCompletionOrder) {
  // The second job fails; the third one (slow) fails later than the second.
  auto a = serve("a", "aaa");
  auto b = serve("b", "bbb");
  auto c = serve("c", std::string(20000, 'c'));
  mirror.set_fault("/f/b", Fault{.status = 404});
  mirror.set_fault("/f/c", Fault{.delay_ms_per_chunk = 150});
  std::vector<download::DownloadJob> jobs{{a, dir / "a", std::nullopt, core::sha1_hex("aaa"), {}},
                                {b, dir / "b", std::nullopt, {}, {}},
                                {c, dir / "c", std::nullopt, std::string(40, 'f'), {}}};
  auto r = download::download_all(*http, reporter, "Bibliotheken", jobs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Download fehlgeschlagen: " + b + " (HTTP 404)");
  EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Bibliotheken", 1, 3}, {"Bibliotheken", 2, 3}, {"Bibliotheken", 3, 3}}));
  EXPECT_EQ(test::read_file(dir / "a"), "aaa");
  EXPECT_EQ(requests_for("b"), 3u);
  EXPECT_EQ(requests_for("c"), 3u);
}

TEST_F(DownloadFixture, SameTargetNeverInterleavesAndSimilarNamesNeverShareATemporaryFile) {
  // Slow bodies keep the downloads open at the same time.
  const std::string jar(60000, 'j'), json_text(50000, '{');
  auto jar_url = serve("1.12.2.jar", jar);
  auto json_url = serve("1.12.2.json", json_text);
  mirror.set_fault("/f/1.12.2.jar", Fault{.delay_ms_per_chunk = 5});
  mirror.set_fault("/f/1.12.2.json", Fault{.delay_ms_per_chunk = 5});
  download::DownloadJob jar_job{jar_url, dir / "1.12.2.jar", jar.size(), core::sha1_hex(jar), {}};
  download::DownloadJob json_job{json_url, dir / "1.12.2.json", json_text.size(), core::sha1_hex(json_text), {}};

  // One pass holding the same target twice, and a second pass side by side.
  auto other_pass = std::async(std::launch::async, [&] {
    test::RecordingSink s2;
    download::ProgressReporter r2{s2, "inst-2"};
    return download::download_all(*http, r2, "Assets", {jar_job, json_job});
  });
  ASSERT_TRUE(download::download_all(*http, reporter, "Assets", {jar_job, json_job, jar_job}));
  ASSERT_TRUE(other_pass.get());
  EXPECT_EQ(test::read_file(dir / "1.12.2.jar"), jar);
  EXPECT_EQ(test::read_file(dir / "1.12.2.json"), json_text);
  // Whoever waited for the target found it present.
  EXPECT_EQ(requests_for("1.12.2.jar"), 1u);
  EXPECT_EQ(requests_for("1.12.2.json"), 1u);
  EXPECT_EQ(test::tree_of(dir), (std::vector<std::string>{"1.12.2.jar", "1.12.2.json"}));
}

TEST(FirstDownloadError, FirstErrorInFinishingOrder) {
  EXPECT_TRUE(download::first_download_error({}));
  EXPECT_TRUE(download::first_download_error({core::Status{}, core::Status{}}));
  std::vector<core::Status> batch{core::Status{}, core::fail(core::AppError::download("A")), core::fail(core::AppError::download("B"))};
  auto r = download::first_download_error(std::move(batch));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Download fehlgeschlagen: A");
}

TEST(DownloadPass, AtMostSixteenInFlightAndThinnedProgress) {
  test::MockServer srv;
  std::atomic<int> in_flight{0}, most{0};
  srv.http().Get(R"(/n/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    int now = ++in_flight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("file " + req.matches[1].str(), "text/plain");
    --in_flight;
  });
  srv.start();
  test::TempHome home;
  auto http = std::move(*net::HttpClient::create());
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "i"};
  std::vector<download::DownloadJob> jobs;
  for (int i = 1; i <= 201; ++i)
    jobs.push_back({srv.base() + "/n/" + std::to_string(i), home.root() / "n" / std::to_string(i), std::nullopt,
                    core::sha1_hex("file " + std::to_string(i)), {}});
  ASSERT_TRUE(download::download_all(*http, reporter, "Assets", jobs));
  EXPECT_LE(most.load(), 16);
  EXPECT_GE(most.load(), 8);  // the pass does run in parallel
  std::vector<Progress> expected;
  for (uint64_t d = 25; d <= 200; d += 25) expected.push_back({"Assets", d, 201});
  expected.push_back({"Assets", 201, 201});
  EXPECT_EQ(sink.progress(), expected);
  EXPECT_EQ(test::read_file(home.root() / "n" / "201"), "file 201");
}

// A pass keeps its connections: the server sees no more connections than
// downloads in flight, however many files the pass fetches, and a second
// pass over the same client finds them still open.
TEST(DownloadPass, KeepsItsConnectionsAcrossFilesAndPasses) {
  test::TempHome home;
  const auto served = home.root() / "served";
  std::vector<download::DownloadJob> first, second;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::to_string(i);
    const std::string body = "object " + name + std::string(static_cast<size_t>(i) * 37, 'x');
    test::write_file(served / name, body);
    (i < 200 ? first : second).push_back({"", home.root() / "got" / name, std::nullopt, core::sha1_hex(body), {}});
  }
  test::LatencyServer server(served);
  server.set_delays(2ms, 2ms);  // enough for the downloads to overlap
  for (auto* pass : {&first, &second})
    for (auto& j : *pass) j.url = server.base() + "/" + j.path.filename().string();
  auto http = std::move(*net::HttpClient::create());
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "i"};

  ASSERT_TRUE(download::download_all(*http, reporter, "Assets", first));
  EXPECT_EQ(server.requests(), 200u);
  EXPECT_LE(server.max_in_flight(), 16u);
  EXPECT_GE(server.max_in_flight(), 4u);  // it did run in parallel
  EXPECT_LE(server.connections(), 16u);
  const auto after_first = server.connections();

  ASSERT_TRUE(download::download_all(*http, reporter, "Assets", second));
  EXPECT_EQ(server.requests(), 300u);
  EXPECT_LE(server.connections(), 16u) << "the second pass opened " << server.connections() - after_first;
  EXPECT_EQ(test::read_file(home.root() / "got" / "299"), "object 299" + std::string(299 * 37, 'x'));
}

// Slow lines: a download is limited by stalls, never by its total time; an
// API request keeps its total limit. The limits are shortened to seconds.
struct SlowLine : ::testing::Test {
  static constexpr size_t kChunk = 1024;
  static constexpr int kSlowChunks = 25;  // one every 100 ms: about 2.5 s at 10 KB/s
  test::MockServer srv;
  test::TempHome home;
  std::atomic<bool> released{false};
  std::unique_ptr<net::HttpClient> http = std::move(*net::HttpClient::create([] {
    net::ClientOptions o;
    o.request_timeout = 1s;
    o.stall_time = 1s;
    o.stall_rate = 2000;
    return o;
  }()));
  const std::string chunk = std::string(kChunk, 's');

  SlowLine() {
    // Steady: a chunk every 100 ms, well above the minimum rate.
    srv.http().Get("/steady", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= kChunk * kSlowChunks) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(100ms);
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // Stalling: one chunk, then nothing until the test is over.
    srv.http().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(chunk.data(), chunk.size());
        for (int i = 0; i < 100 && !released; ++i) std::this_thread::sleep_for(50ms);
        return false;
      });
    });
    srv.start();
  }
  // The stalling handler reads `chunk` and `released`: the server's workers
  // stop here, before the members they use are destroyed.
  ~SlowLine() override {
    released = true;
    srv.stop();
  }
};

TEST_F(SlowLine, SteadyDownloadOutlastsTheTotalLimitButAnApiRequestDoesNot) {
  std::string body;
  for (int i = 0; i < kSlowChunks; ++i) body += chunk;
  const auto target = home.root() / "runtime.tar.gz";
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(download::download_file(*http, {srv.base() + "/steady", target, std::nullopt, core::sha1_hex(body), {}}));
  EXPECT_GT(std::chrono::steady_clock::now() - t0, 2s);  // longer than the total limit allowed
  EXPECT_EQ(test::read_file(target), body);

  auto api = http->send(net::Request::get(srv.base() + "/steady"));
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().kind(), core::ErrorKind::Http);
}

TEST_F(SlowLine, StalledDownloadFailsWithTheStallErrorInBoundedTime) {
  const auto target = home.root() / "runtime.tar.gz";
  const auto t0 = std::chrono::steady_clock::now();
  auto r = download::receive_file(*http, {srv.base() + "/stall", target, std::nullopt, true, false},
                                  [](const download::Received&) -> core::Status { return {}; });
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Netzwerkfehler: Übertragung stockt: weniger als 2000 Bytes/s in 1 s (" + srv.base() + "/stall)");
  EXPECT_LT(took, 4s);
  EXPECT_FALSE(std::filesystem::exists(target));
  for (const auto& f : test::tree_of(home.root())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST(Progress, Thinning) {
  struct Case {
    uint64_t done, total;
    bool passes;
  } cases[] = {{0, 0, true},     {1, 200, true},   {199, 200, true}, {30, 300, false}, {300, 300, true},
               {25, 201, true},  {26, 201, false}, {201, 201, true}, {0, 3500, true},  {3475, 3500, true},
               {3499, 3500, false}};
  for (const auto& c : cases) EXPECT_EQ(download::progress_passes(c.done, c.total), c.passes) << c.done << "/" << c.total;
  test::RecordingSink sink;
  download::ProgressReporter r{sink, "abc"};
  download::emit_install_progress(r, "Assets", 30, 300);
  download::emit_install_progress(r, "Fertig", 1, 1);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "install-progress");
  EXPECT_EQ(core::json::dump(events[0].second), R"({"instanceId":"abc","stage":"Fertig","done":1,"total":1})");
}

}  // namespace
}  // namespace qt::download
