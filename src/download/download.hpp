#pragma once
// The download engine: every file an installation fetches passes through
// here. A body is streamed into a temporary file of its own while its digests
// are computed; only a body whose digests match is renamed onto the target,
// so a target never holds unverified bytes. Every body is bounded: by its
// stated size where the record gives one, by kUnknownSizeCap where it gives
// none, and always by the free space, of which core::unpack_reserve() of the
// file's size stays untouched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "download/progress.hpp"
#include "net/http.hpp"

namespace qt::download {

// The bytes still free on the file system that holds a path; empty means
// core::files::free_space. Tests put a small file system here.
using FreeSpace = std::function<core::Result<uint64_t>(const std::filesystem::path&)>;

struct DownloadJob {
  std::string url;
  std::filesystem::path path;
  // Decides whether a present file is accepted, and bounds a transfer
  // (declared_size_limit, and the free space before the request); never
  // compared with a body whose digests match. None: the cap kUnknownSizeCap.
  std::optional<uint64_t> size;
  std::optional<std::string> sha1;    // hex, either letter case
  std::optional<std::string> sha256;  // hex, either letter case
  FreeSpace free_space;
};

inline constexpr int kDownloadAttempts = 3;
inline constexpr int kDownloadPauseMs = 500;  // after failed attempt n: n times this
inline constexpr size_t kDownloadsInFlight = 16;

// The most a transfer of a declared size may bring before it is cut off:
// twice the size plus 1 MiB, a margin wide enough for a record that is a
// little off, narrow enough that a host can't fill the disk.
constexpr uint64_t declared_size_limit(uint64_t size) {
  constexpr uint64_t kMargin = uint64_t{1} << 20;
  return size > (UINT64_MAX - kMargin) / 2 ? UINT64_MAX : 2 * size + kMargin;
}

// The most a body may bring whose record states no size: no real file an
// installation fetches comes near it, and a host sending without end stops
// there.
inline constexpr uint64_t kUnknownSizeCap = uint64_t{1} << 30;

// Whether a computed hex digest matches the expected text: same length,
// equal but for ASCII letter case.
bool digest_matches(std::string_view expected, std::string_view computed);

// One transfer: a GET of `url` whose body streams into a temporary file of
// its own beside `target` while the digests asked for are computed.
struct Transfer {
  std::string url;
  std::filesystem::path target;
  // The body's exact length when known: a body that grows beyond it is cut
  // off at once, one that ends short of it fails.
  std::optional<uint64_t> exact_size;
  bool sha1 = false;
  bool sha256 = false;
  // An error status answered as the HTTP client's own status error (Http)
  // rather than as a failed download.
  bool status_as_http_error = false;
  // A length the record declares: a body that passes declared_size_limit()
  // of it is cut off at once; any shorter length is left to `check`.
  std::optional<uint64_t> declared_size;
  FreeSpace free_space;
  // The most a body may bring when neither size above is known.
  uint64_t unknown_size_cap = kUnknownSizeCap;
};

// What a transfer received: its length and the digests asked for, as
// lower-case hex (empty when not asked for).
struct Received {
  uint64_t size = 0;
  std::string sha1;
  std::string sha256;
};

// Runs one transfer, the way every download here reaches the disk: no
// present-file test, no retry. Once the body is complete, `check` judges what
// arrived; only when it passes is the temporary file renamed onto the
// target, and whatever fails, the temporary file is gone. A status outside
// 200 to 299 fails with Download "{url} (HTTP {status})", a length other than
// `exact_size` with Download "{url}: Größe stimmt nicht (erwartet {} Bytes,
// erhalten mehr)" or "... erhalten {})", a body past the limit of
// `declared_size` with the first of these, a network failure with Http, a
// file failure with Io.
// The free space (`free_space`, asked for the nearest existing folder of the
// target) bounds every transfer. A stated size (exact or declared) that does
// not fit beside its reserve fails before the request is sent, with Download
// "{url}: nicht genug Speicherplatz (die Datei braucht {size} MB, {reserve}
// MB bleiben frei, {free} MB sind frei)". While the body arrives the free
// space is asked again before every 4 MiB (or the rest of a stated size) are
// written; a body that would eat into the reserve (that of its stated size,
// or of what arrived) stops with Download "{url}: Speicherplatz wird knapp,
// Download abgebrochen ({received} MB erhalten, {reserve} MB bleiben frei,
// {free} MB sind frei)". A body without a stated size stops at
// `unknown_size_cap` with Download "{url}: zu groß ohne angegebene Größe
// (mehr als {cap} MiB erhalten)". Sizes and the reserve round up, what
// arrived and the free space round down.
core::Status receive_file(const net::HttpClient& http, const Transfer& transfer,
                          const std::function<core::Status(const Received&)>& check);

// The present-file test: a regular file (links followed) whose length equals
// the job's size, or any regular file when the job has none.
bool download_target_acceptable(const DownloadJob& job);

// Fetches one job unless its target is acceptable; three attempts with
// growing pauses, but none after a failure for want of space or past the
// cap for an unknown size (receive_file), which would only repeat. Jobs with
// the same target, in one pass or in several, run one after another, and the
// later one finds the file present.
core::Status download_file(const net::HttpClient& http, const DownloadJob& job);

// One pass: drops present targets, runs the rest with at most 16 in flight,
// reports (stage, done, total) after every finished job and returns the first
// error in completion order (first_download_error). Every job runs to
// its end.
core::Status download_all(const net::HttpClient& http, const ProgressReporter& reporter, std::string_view stage,
                          std::vector<DownloadJob> jobs);

// The outcome of a batch of downloads run to its end, its results in the
// order they finished: the first error, or success (also for no results).
core::Status first_download_error(std::vector<core::Status> results);

}  // namespace qt::download
