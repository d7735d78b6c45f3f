/*
 * Turns the raw bytes of a game's output pipes into masked lines, and sends each to the log file
 * and to the page. read_game_stream cuts the bytes into lines, render_log4j_lines gathers XML
 * events that span several of them, and classify_and_emit_lines masks, stores, grades and emits
 * the result. Each reader keeps its own unfinished line and unfinished event, so two streams never
 * mix inside a line. What readers can share is the LauncherLog, guarded by its mutex, and a
 * ReaderCancel that wakes them.
 */
#include "launch/logs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "launch/mask.hpp"
#include "core/strings.hpp"

namespace qt::launch {

namespace {

constexpr size_t kLogBuffer = 8192;
constexpr size_t kReadBlock = 8192;
constexpr size_t kHeadBytes = 160;
constexpr size_t kMaxEventBytes = 262144;
// 1 MiB, counted from the moment of the cancel and not from the start of the stream.
constexpr size_t kDrainAfterCancel = 1 << 20;
constexpr size_t kMaxLinePiece = 1 << 20;

// Milliseconds since the epoch as local "%H:%M:%S", or empty.
std::string local_time_of(std::optional<std::string_view> ms_text) {
  if (!ms_text || ms_text->empty()) return {};
  std::string_view t = *ms_text;
  bool neg = false;
  if (t.front() == '+' || t.front() == '-') {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return {};
  // Also rejects a second sign: without this check "+-5" would lose its plus and then parse as -5.
  for (char c : t)
    if (c < '0' || c > '9') return {};
  // Digits only, read with the sign so that the most negative value fits.
  std::string digits = (neg ? "-" : "") + std::string(t);
  int64_t ms = 0;
  // A number too large for int64_t sets `ec`, and the time is left empty.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return {};
  // Division rounds towards zero, so -1 ms gives 0 seconds with remainder -1, and the step below
  // makes it -1, the second before the epoch.
  int64_t secs = ms / 1000;
  if (ms % 1000 < 0) --secs;  // seconds towards minus infinity
  time_t tt = static_cast<time_t>(secs);
  struct tm tmv {};
  if (!localtime_r(&tt, &tmv)) return {};
  char buf[16];
  if (std::strftime(buf, sizeof buf, "%H:%M:%S", &tmv) == 0) return {};
  return buf;
}

// Only the first line carries the prefix; further message lines and the stack trace follow bare.
// With level WARN, thread "main" and the message "a", a line feed and "b", the result is "[time]
// [main/WARN]: a" and then "b". The "/WARN]" part is what classify_level later finds.
std::vector<std::string> render_event(std::string_view event) {
  size_t gt = event.find('>');
  // Attributes are looked up in the opening tag alone, so text such as level="..." inside the
  // message cannot be taken for one.
  std::string_view tag = gt == std::string_view::npos ? event : event.substr(0, gt);
  std::string level(xml_attribute(tag, "level").value_or("INFO"));
  std::string thread(xml_attribute(tag, "thread").value_or(""));
  // The ampersand comes last, so that "&amp;lt;" ends as "&lt;". Replacing it first would turn the
  // same text into "<".
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
    core::strings::replace_all(thread, from, to);
  std::string time = local_time_of(xml_attribute(tag, "timestamp"));
  std::string prefix = "[" + time + "] [" + thread + "/" + level + "]: ";

  std::vector<std::string> out;
  auto message = xml_element_text(event, "Message");
  auto lines = message ? core::strings::split_lines(*message) : std::vector<std::string_view>{};
  // An event without message text still yields one line, so its time, thread and level are not
  // lost.
  if (lines.empty()) {
    out.push_back(prefix);
  } else {
    out.push_back(prefix + std::string(lines.front()));
    for (size_t i = 1; i < lines.size(); ++i) out.emplace_back(lines[i]);
  }
  if (auto thrown = xml_element_text(event, "Throwable"))
    for (auto l : core::strings::split_lines(*thrown)) out.emplace_back(l);
  return out;
}

}  // namespace

// ---- LauncherLog --------------------------------------------------------------

core::Result<std::shared_ptr<LauncherLog>> LauncherLog::create(const std::filesystem::path& file) {
  // The number may have changed the name, so the path kept is the one actually created. The
  // descriptor now belongs to the LauncherLog, which closes it.
  auto made = TRY(core::files::create_numbered(file.parent_path(), file.filename()));
  return std::shared_ptr<LauncherLog>(new LauncherLog(made.fd, std::move(made.path)));
}

LauncherLog::~LauncherLog() {
  // Runs without the lock: the last holder is gone, so no other thread can be writing.
  flush_locked();
  ::close(fd_);
}

void LauncherLog::write_line(std::string_view line) {
  std::lock_guard lock(m_);
  // Flushing first keeps the order, since a long line below bypasses the buffer. A line of 8191
  // bytes plus its line feed just fits; one of 8192 bytes is written directly, and the buffer is
  // already empty by then.
  if (buf_.size() + line.size() + 1 > kLogBuffer) flush_locked();
  if (line.size() + 1 > kLogBuffer) {
    // The log is best effort: a failed write loses lines, never the game.
    (void)core::files::write_all(fd_, line);
    (void)core::files::write_all(fd_, "\n");
    return;
  }
  buf_.append(line);
  buf_.push_back('\n');
}

void LauncherLog::flush() {
  std::lock_guard lock(m_);
  flush_locked();
}

// The caller holds `m_`, except in the destructor. The buffer is cleared even after a failed
// write, so it cannot grow while the disk refuses data.
void LauncherLog::flush_locked() {
  if (buf_.empty()) return;
  (void)core::files::write_all(fd_, buf_);
  buf_.clear();
}

std::string launcher_log_file_name(int64_t unix_secs) {
  time_t tt = static_cast<time_t>(unix_secs);
  struct tm tmv {};
  localtime_r(&tt, &tmv);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tmv);
  return std::string(buf) + ".log";
}

// ---- levels and events --------------------------------------------------------

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Fatal: return "FATAL";
  }
  return "INFO";
}

void emit_game_log(runtime::EventSink& events, std::string_view instance_id, std::string_view line,
                   std::optional<LogLevel> level, std::string_view stream) {
  core::json::ordered p;
  p["instanceId"] = std::string(instance_id);
  p["line"] = std::string(line);
  // A line without a level still has the key, with null as its value.
  p["level"] = level ? core::json::ordered(std::string(level_name(*level))) : core::json::ordered(nullptr);
  p["stream"] = std::string(stream);
  events.emit("game-log", std::move(p));
}

std::optional<LogLevel> classify_level(std::string_view line) {
  // Table order decides, not position in the line: "[main/INFO]: got [ERROR]" is INFO, because the
  // slash forms are tried before the bracket forms.
  static constexpr std::pair<std::string_view, LogLevel> kMarkers[] = {
      {"/FATAL]", LogLevel::Fatal}, {"/ERROR]", LogLevel::Error}, {"/WARN]", LogLevel::Warn},
      {"/INFO]", LogLevel::Info},   {"/DEBUG]", LogLevel::Debug}, {"[FATAL]", LogLevel::Fatal},
      {"[ERROR]", LogLevel::Error}, {"[WARN]", LogLevel::Warn},   {"[WARNING]", LogLevel::Warn},
      {"[INFO]", LogLevel::Info},   {"[DEBUG]", LogLevel::Debug},
  };
  // Limiting the search keeps a marker quoted far into a long message from setting the level.
  auto head = core::utf8::head(line, kHeadBytes);
  for (const auto& [marker, level] : kMarkers)
    if (head.find(marker) != std::string_view::npos) return level;
  // Stack frames are indented, so leading blanks are skipped before comparing.
  auto rest = core::utf8::trim_start(line);
  if (rest.starts_with("at ") || rest.starts_with("Caused by:") || rest.starts_with("Exception in thread"))
    return LogLevel::Error;
  return std::nullopt;
}

// ---- log4j events -------------------------------------------------------------

std::optional<std::string_view> xml_attribute(std::string_view tag, std::string_view name) {
  std::string needle = std::string(name) + "=\"";
  size_t at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + needle.size();
  size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  // A view into `tag`, with entities still encoded; the caller decodes them and must keep the text
  // alive.
  return tag.substr(start, end - start);
}

std::optional<std::string_view> xml_element_text(std::string_view event, std::string_view name) {
  std::string open = "<log4j:" + std::string(name) + ">";
  std::string close = "</log4j:" + std::string(name) + ">";
  size_t at = event.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = event.substr(at + open.size());
  // Blanks before a CDATA section are dropped; text without one keeps its leading blanks.
  auto trimmed = core::utf8::trim_start(rest);
  if (trimmed.starts_with("<![CDATA[")) rest = trimmed.substr(9);
  size_t end = rest.find("]]>");
  if (end == std::string_view::npos) end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

// An empty collector means that no event is open. An empty result means the line was held back,
// and the caller has nothing to emit yet.
std::vector<std::string> render_log4j_lines(std::string& collector, std::string_view line) {
  if (collector.empty() && !core::utf8::trim_start(line).starts_with("<log4j:Event")) return {std::string(line)};
  // Remembers where the new line starts, so that a long event is not searched from its beginning
  // for every line.
  size_t before = collector.size();
  collector.append(line);
  collector.push_back('\n');
  // The end tag holds no line feed, so it can only be in the line just added.
  if (std::string_view(collector).substr(before).find("</log4j:Event>") != std::string_view::npos) {
    // A moved-from string has no defined content, so it is cleared to mark the event as closed.
    std::string event = std::move(collector);
    collector.clear();
    return render_event(event);
  }
  // The last line feed is not counted. The raw text comes back as one string with its line feeds
  // inside, and classify_and_emit_lines splits it again.
  if (collector.size() - 1 >= kMaxEventBytes) {
    std::string raw = std::move(collector);
    collector.clear();
    return {std::move(raw)};
  }
  return {};
}

void classify_and_emit_lines(const GameLogTarget& target, std::string_view text) {
  for (auto raw : core::strings::split_lines(text)) {
    if (raw.empty()) continue;
    // Masked before both outputs, so the file and the event carry the same text, and the level is
    // judged on it too.
    std::string line = mask_secret(raw, target.secret);
    if (target.log) target.log->write_line(line);
    emit_game_log(target.events, target.instance_id, line, classify_level(line), target.stream);
  }
}

// ---- readers ------------------------------------------------------------------

ReaderCancel::ReaderCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
ReaderCancel::~ReaderCancel() {
  if (fd_ >= 0) ::close(fd_);
}
// Readers poll this descriptor but do not read it, so it stays readable after one write. That
// wakes all of them, including one that starts polling later.
void ReaderCancel::cancel() {
  uint64_t one = 1;
  if (fd_ >= 0) [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

namespace {

// Where the first piece of a line too long to hold ends: at kMaxLinePiece,
// moved back to the start of a character and before a secret it would cut.
size_t line_piece_end(std::string_view pending, std::string_view secret) {
  size_t cut = std::min(pending.size(), kMaxLinePiece);
  // Not inside a character: at most three bytes back to its first byte.
  for (size_t back = 0; back < 3 && cut > 0 && cut < pending.size() &&
                        (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80;
       ++back)
    --cut;
  // Not inside the secret either, or each half would go out unmasked.
  if (!secret.empty() && cut > 0) {
    // Starts at the earliest place where the secret could straddle the cut. With a cut at 1000 and
    // a secret of 10 bytes that is 991, since one starting at 990 ends exactly at the cut. One
    // found at 995 moves the cut to 995. If the secret stands at 0, the piece takes all of it,
    // because a cut of 0 would leave the caller looping.
    size_t at = pending.find(secret, cut >= secret.size() ? cut - secret.size() + 1 : 0);
    if (at != std::string_view::npos && at < cut) cut = at > 0 ? at : secret.size();
  }
  return cut;
}

}  // namespace

void read_game_stream(const GameLogTarget& target, platform::UniqueFd pipe, const ReaderCancel* cancel) {
  std::string collector;
  std::string pending;  // bytes of the line not yet ended
  // `ended` is false for a piece of a longer line; its last bytes are content then, so no line end
  // is stripped. Decoding waits for the whole line or piece, so a character split between two
  // reads stays intact.
  auto handle_line = [&](std::string_view bytes, bool ended) {
    std::string line = core::utf8::lossy(bytes);
    while (ended && !line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (const auto& text : render_log4j_lines(collector, line)) classify_and_emit_lines(target, text);
  };
  // A long line goes on in pieces; one that has not ended yet only once what
  // is held shows the whole character and the whole secret across the cut.
  auto pass_long_pieces = [&](bool ended) {
    // With a secret of 300 bytes, an unfinished line is cut only once more than 1048876 bytes are
    // held.
    while (pending.size() > kMaxLinePiece + (ended ? 0 : target.secret.size())) {
      size_t cut = line_piece_end(pending, target.secret);
      handle_line(std::string_view(pending).substr(0, cut), false);
      pending.erase(0, cut);
    }
  };
  auto consume = [&](std::string_view chunk) {
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending.append(chunk);
        pass_long_pieces(false);
        return;
      }
      // A line that lies wholly within one chunk skips `pending`; at 8192 bytes at most it needs
      // no cutting.
      if (pending.empty()) {
        handle_line(chunk.substr(0, nl + 1), true);
      } else {
        pending.append(chunk.substr(0, nl + 1));
        pass_long_pieces(true);
        if (!pending.empty()) handle_line(pending, true);
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  };

  char buf[kReadBlock];
  bool cancelled = false;
  while (true) {
    struct pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    int pr = ::poll(fds, cancel ? 2 : 1, -1);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the pipe, so a process that keeps writing cannot hide the cancel.
    if (cancel && (fds[1].revents & POLLIN)) {
      cancelled = true;
      break;
    }
    // Also reached when poll reports only a hang-up; read then returns 0 and the loop ends.
    ssize_t n = ::read(pipe.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    consume(std::string_view(buf, static_cast<size_t>(n)));
  }
  if (cancelled) {
    // What the game wrote before it ended is already in the pipe; take that
    // much and no more, whoever else still holds the other end.
    ::fcntl(pipe.get(), F_SETFL, ::fcntl(pipe.get(), F_GETFL) | O_NONBLOCK);
    size_t taken = 0;
    // Tested before each read, so the last block may go past the limit by up to 8191 bytes.
    while (taken < kDrainAfterCancel) {
      ssize_t n = ::read(pipe.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Ends on a closed pipe as well as on an empty one, which the non-blocking read reports as
      // an error.
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
      consume(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  // No more bytes will come, so the rest counts as ended and need not wait for a secret to
  // complete.
  pass_long_pieces(true);
  if (!pending.empty()) handle_line(pending, true);
  // An event whose end tag never came goes out raw instead of being lost.
  if (!collector.empty()) {
    std::string rest = std::move(collector);
    collector.clear();
    classify_and_emit_lines(target, rest);
  }
}

}  // namespace qt::launch
