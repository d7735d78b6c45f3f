#include "download/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/strings.hpp"
#include "download/keyed_lock.hpp"

namespace qt::download {

namespace {

constexpr std::string_view kLog = "quarrytide_lib::download";

// Every download in the process, whichever pass it belongs to.
KeyedLocks& target_locks() {
  static KeyedLocks locks;
  return locks;
}

}  // namespace

bool digest_matches(std::string_view expected, std::string_view computed) {
  return core::strings::ascii_iequal(expected, computed);
}

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

core::AppError status_failure(const std::string& url, long status) {
  return core::AppError::download(url + " (HTTP " + std::to_string(status) + ")");
}

// `received` is unknown for a body that was cut off.
core::AppError size_mismatch(const std::string& url, uint64_t expected, std::optional<uint64_t> received) {
  return core::AppError::download(fmt::format("{}: Größe stimmt nicht (erwartet {} Bytes, erhalten {})", url, expected,
                                              received ? std::to_string(*received) : std::string("mehr")));
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The bytes a transfer writes at most between two looks at the free space.
constexpr uint64_t kSpaceCheckBytes = 4 * kMiB;

// How a transfer keeps within the free space: a stated size is held against
// it before the request; while the body arrives it is asked again before
// every window of bytes, which must fit beside the reserve.
class SpaceWatch {
 public:
  explicit SpaceWatch(const Transfer& t)
      : url_(t.url),
        place_(t.target.parent_path()),
        stated_(t.exact_size ? t.exact_size : t.declared_size),
        ask_(t.free_space ? t.free_space : FreeSpace(core::files::free_space)) {}

  core::Status before_request() const {
    if (!stated_) return {};
    const uint64_t free = TRY(ask());
    const uint64_t reserve = core::unpack_reserve(*stated_);
    if (core::add_capped(*stated_, reserve) <= free) return {};
    return core::fail(core::AppError::download(
        fmt::format("{}: nicht genug Speicherplatz (die Datei braucht {} MB, {} MB bleiben frei, {} MB sind frei)", url_,
                    core::mib_up(*stated_), core::mib_up(reserve), free / kMiB)));
  }

  // Before `chunk` bytes are written after `received` ones.
  core::Status before_write(uint64_t received, size_t chunk) {
    if (chunk <= covered_ - received) return {};
    // The next window: the rest of a stated size, at most kSpaceCheckBytes,
    // and never less than the chunk at hand.
    uint64_t window = stated_ && *stated_ > received ? std::min(kSpaceCheckBytes, *stated_ - received) : kSpaceCheckBytes;
    window = std::max<uint64_t>(window, chunk);
    const uint64_t free = TRY(ask());
    const uint64_t reserve = core::unpack_reserve(std::max(stated_.value_or(0), received));
    if (core::add_capped(reserve, window) > free)
      return core::fail(core::AppError::download(fmt::format(
          "{}: Speicherplatz wird knapp, Download abgebrochen ({} MB erhalten, {} MB bleiben frei, {} MB sind frei)", url_,
          received / kMiB, core::mib_up(reserve), free / kMiB)));
    covered_ = received + window;
    return {};
  }

 private:
  core::Result<uint64_t> ask() const { return ask_(core::files::existing_ancestor(place_)); }

  const std::string& url_;
  std::filesystem::path place_;
  std::optional<uint64_t> stated_;
  FreeSpace ask_;
  uint64_t covered_ = 0;  // the bytes the last look at the free space allowed
};

core::AppError digest_mismatch(const DownloadJob& job, const std::string& expected, const std::string& computed) {
  return core::AppError::download(job.url + ": Prüfsumme stimmt nicht (erwartet " + expected + ", erhalten " + computed + ")");
}

// The temporary file of one attempt: a name of its own beside the target,
// removed again unless it was renamed onto the target.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool is_open() const { return fd_ >= 0; }

  core::Status open() {
    auto parent = target_.parent_path();
    if (!parent.empty()) TRY(core::files::create_dirs(parent));
    path_ = core::files::temp_beside(target_, "part");
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      int e = errno;
      path_.clear();
      return core::fail(core::io_error_from_errno(e));
    }
    return {};
  }

  core::Status write(std::string_view bytes) { return core::files::write_all(fd_, bytes); }

  core::Status commit() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return core::fail(core::io_error_from_errno(errno));
    if (::rename(path_.c_str(), target_.c_str()) != 0) return core::fail(core::io_error_from_errno(errno));
    path_.clear();
    return {};
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  int fd_ = -1;
};

// receive_file(); `final_failure` is set when the transfer failed for want of
// space or past the cap, which another attempt would only repeat.
core::Status receive(const net::HttpClient& http, const Transfer& transfer,
                     const std::function<core::Status(const Received&)>& check, bool& final_failure) {
  SpaceWatch space(transfer);
  if (auto r = space.before_request(); !r) {
    final_failure = r.error().kind() == core::ErrorKind::Download;
    return r;
  }
  TempFile tmp(transfer.target);
  std::optional<core::hash::Hasher> sha1, sha256;
  if (transfer.sha1) sha1.emplace(core::hash::Algo::Sha1);
  if (transfer.sha256) sha256.emplace(core::hash::Algo::Sha256);

  long status = 0;
  uint64_t received = 0;
  std::optional<core::AppError> local_error;
  auto on_status = [&](long s) {
    status = s;
    if (!is_success(s)) return false;
    if (auto r = tmp.open(); !r) {
      local_error = r.error();
      return false;
    }
    return true;
  };
  const std::optional<uint64_t> limit =
      transfer.declared_size ? std::optional<uint64_t>(declared_size_limit(*transfer.declared_size)) : std::nullopt;
  auto sink = [&](std::string_view chunk) {
    // Not one byte beyond the announced length reaches the file.
    if (transfer.exact_size && chunk.size() > *transfer.exact_size - received) {
      local_error = size_mismatch(transfer.url, *transfer.exact_size, std::nullopt);
      return false;
    }
    if (limit && chunk.size() > *limit - received) {
      local_error = size_mismatch(transfer.url, *transfer.declared_size, std::nullopt);
      return false;
    }
    if (!transfer.exact_size && !transfer.declared_size && chunk.size() > transfer.unknown_size_cap - received) {
      local_error = core::AppError::download(fmt::format("{}: zu groß ohne angegebene Größe (mehr als {} MiB erhalten)",
                                                         transfer.url, transfer.unknown_size_cap / kMiB));
      final_failure = true;
      return false;
    }
    if (auto r = space.before_write(received, chunk.size()); !r) {
      local_error = r.error();
      final_failure = r.error().kind() == core::ErrorKind::Download;
      return false;
    }
    received += chunk.size();
    if (sha1) sha1->update(chunk);
    if (sha256) sha256->update(chunk);
    if (auto r = tmp.write(chunk); !r) {
      local_error = r.error();
      return false;
    }
    return true;
  };

  // A body of any size on a line of any speed: only a stall ends it.
  auto req = net::Request::get(transfer.url);
  req.stall_limit_only = true;
  auto resp = http.stream(req, on_status, sink);
  if (local_error) return core::fail(*local_error);
  auto refused = [&](long s) {
    return transfer.status_as_http_error ? net::status_error(s, transfer.url) : status_failure(transfer.url, s);
  };
  if (status != 0 && !is_success(status)) return core::fail(refused(status));
  if (!resp) return core::fail(resp.error());
  if (!is_success(resp->status)) return core::fail(refused(resp->status));
  if (!tmp.is_open()) TRY(tmp.open());  // an empty body the client never showed us
  if (transfer.exact_size && received != *transfer.exact_size)
    return core::fail(size_mismatch(transfer.url, *transfer.exact_size, received));

  Received got{received, sha1 ? sha1->finish_hex() : std::string(), sha256 ? sha256->finish_hex() : std::string()};
  TRY(check(got));
  return tmp.commit();
}

// One attempt: a transfer checked against the job's digests.
core::Status attempt(const net::HttpClient& http, const DownloadJob& job, bool& final_failure) {
  return receive(
      http,
      {.url = job.url,
       .target = job.path,
       .sha1 = job.sha1.has_value(),
       .sha256 = job.sha256.has_value(),
       .declared_size = job.size,
       .free_space = job.free_space},
      [&](const Received& got) -> core::Status {
        if (job.sha1 && !digest_matches(*job.sha1, got.sha1)) return core::fail(digest_mismatch(job, *job.sha1, got.sha1));
        if (job.sha256 && !digest_matches(*job.sha256, got.sha256))
          return core::fail(digest_mismatch(job, *job.sha256, got.sha256));
        return {};
      },
      final_failure);
}

}  // namespace

core::Status receive_file(const net::HttpClient& http, const Transfer& transfer,
                          const std::function<core::Status(const Received&)>& check) {
  bool final_failure = false;
  return receive(http, transfer, check, final_failure);
}

bool download_target_acceptable(const DownloadJob& job) {
  struct stat st {};
  if (::stat(job.path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return !job.size || static_cast<uint64_t>(st.st_size) == *job.size;
}

core::Status download_file(const net::HttpClient& http, const DownloadJob& job) {
  if (download_target_acceptable(job)) return {};
  auto guard = target_locks().lock(job.path.lexically_normal().string());
  // Another job for this target may have finished while this one waited.
  if (download_target_acceptable(job)) return {};

  std::optional<core::AppError> last;
  for (int n = 1; n <= kDownloadAttempts; ++n) {
    bool final_failure = false;
    auto r = attempt(http, job, final_failure);
    if (r) return {};
    core::log::warn(kLog, "Download fehlgeschlagen (Versuch {}): {}", n, r.error().display());
    if (final_failure) return r;
    last = std::move(r).error();
    std::this_thread::sleep_for(std::chrono::milliseconds(n * kDownloadPauseMs));
  }
  return core::fail(std::move(*last));
}

core::Status download_all(const net::HttpClient& http, const ProgressReporter& reporter, std::string_view stage,
                          std::vector<DownloadJob> jobs) {
  std::vector<const DownloadJob*> kept;
  for (const auto& j : jobs)
    if (!download_target_acceptable(j)) kept.push_back(&j);
  const uint64_t total = kept.size();
  if (total == 0) {
    emit_install_progress(reporter, stage, 0, 0);
    return {};
  }

  std::atomic<size_t> next{0};
  std::mutex finished_m;  // the count, its report and the result list move together
  uint64_t done = 0;
  std::vector<core::Status> results;
  results.reserve(kept.size());

  auto worker = [&] {
    while (true) {
      size_t i = next.fetch_add(1);
      if (i >= kept.size()) return;
      auto r = download_file(http, *kept[i]);
      std::lock_guard lock(finished_m);
      ++done;
      emit_install_progress(reporter, stage, done, total);
      results.push_back(std::move(r));
    }
  };

  std::vector<std::thread> helpers;
  const size_t width = std::min(kDownloadsInFlight, kept.size());
  for (size_t i = 1; i < width; ++i) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads only means fewer downloads at once
    }
  }
  worker();
  for (auto& t : helpers) t.join();
  return first_download_error(std::move(results));
}

core::Status first_download_error(std::vector<core::Status> results) {
  for (auto& r : results)
    if (!r) return core::fail(std::move(r).error());
  return {};
}

}  // namespace qt::download
