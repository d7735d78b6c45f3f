#pragma once
// The game's output: the per-launch log file, the readers of the two output
// pipes, the game's log4j XML events rendered as plain lines, the level of
// each line, and the "game-log" event.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/process.hpp"
#include "runtime/events.hpp"

namespace qt::launch {

// One launcher log file behind one lock and an 8192-byte buffer. Lines reach
// the file when the buffer fills, on flush(), and when the last holder drops it.
class LauncherLog {
 public:
  // Creates a new file under the name, or, when a file of that name exists
  // (two launches in the same second), under "<stem>-2<extension>",
  // "<stem>-3<extension>", …: an existing log is never opened or truncated.
  static core::Result<std::shared_ptr<LauncherLog>> create(const std::filesystem::path& file);
  ~LauncherLog();
  LauncherLog(const LauncherLog&) = delete;
  LauncherLog& operator=(const LauncherLog&) = delete;

  // Appends the line and "\n"; write errors are ignored.
  void write_line(std::string_view line);
  // Writes the buffered lines to the file; errors are ignored.
  void flush();
  // The file as created.
  const std::filesystem::path& path() const { return path_; }

 private:
  LauncherLog(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void flush_locked();

  std::mutex m_;
  int fd_;
  std::filesystem::path path_;
  std::string buf_;
};

// "%Y-%m-%d_%H-%M-%S.log" of the local time `unix_secs`.
std::string launcher_log_file_name(int64_t unix_secs);

enum class LogLevel { Debug, Info, Warn, Error, Fatal };
std::string_view level_name(LogLevel level);

// Sends "game-log" {instanceId, line, level, stream}; never fails.
void emit_game_log(runtime::EventSink& events, std::string_view instance_id, std::string_view line,
                   std::optional<LogLevel> level, std::string_view stream);

// The level of one output line: the first marker of the fixed table within
// its first 160 bytes, else ERROR for stack-trace lines, else none.
std::optional<LogLevel> classify_level(std::string_view line);

// The raw value of `name="..."` in a tag, or none.
std::optional<std::string_view> xml_attribute(std::string_view tag, std::string_view name);
// The text of <log4j:NAME>, CDATA or not, or none.
std::optional<std::string_view> xml_element_text(std::string_view event, std::string_view name);

// Feeds one output line into a stream's event collector. Plain lines come
// back as they are; the lines of an event come back rendered once its end tag
// arrived; an event that grows to 262144 bytes comes back raw.
std::vector<std::string> render_log4j_lines(std::string& collector, std::string_view line);

// Where the lines of one output stream go.
struct GameLogTarget {
  runtime::EventSink& events;
  std::string instance_id;
  std::string stream;  // "stdout" or "stderr"
  std::shared_ptr<LauncherLog> log;
  std::string secret;  // masked in every line before it goes anywhere
};

// Masks, logs, classifies and sends every non-empty line of `text`.
void classify_and_emit_lines(const GameLogTarget& target, std::string_view text);

// Wakes every reader of one game so it stops waiting for more output.
class ReaderCancel {
 public:
  ReaderCancel();
  ~ReaderCancel();
  ReaderCancel(const ReaderCancel&) = delete;
  ReaderCancel& operator=(const ReaderCancel&) = delete;
  void cancel();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the pipe line by line to its end and hands every line on. A line
// without an end is held up to 1 MiB at a time: each such piece goes on as a
// line of its own (cut before a character or the secret, never inside), so
// the log file gets every byte in order, with a line feed after each piece.
// After a cancel it takes what is already in the pipe (up to 1 MiB) and
// ends, so a process that inherited the pipe cannot keep the reader alive.
void read_game_stream(const GameLogTarget& target, platform::UniqueFd pipe, const ReaderCancel* cancel);

}  // namespace qt::launch
