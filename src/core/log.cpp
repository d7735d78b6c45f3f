/*
 * Turns records into UTC-stamped lines for whichever outputs the options chose. init builds a
 * logger and publishes it through a shared pointer; write copies that pointer and logs through the
 * copy, so the two may run on different threads. Records below Info, or arriving before init, are
 * dropped.
 */
#include "core/log.hpp"

#include <spdlog/details/file_helper.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qt::core::log {

namespace {

// A file that starts afresh when the next record would take it past the
// limit: only the current file is ever kept.
class ResettingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  ResettingFileSink(std::filesystem::path path, size_t limit) : path_(std::move(path)), limit_(limit) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    // Opens without truncating, so a restart appends to the old file and the bytes already there
    // count toward the limit. A failed open throws, which init catches to go on without the file.
    helper_.open(path_.string(), false);
    size_ = helper_.size();
  }

 protected:
  // base_sink calls this with its mutex held, so size_ and helper_ need no lock of their own.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // With a limit of 40000, 39990 bytes written and a record of 20, the sum 40010 is over, so the
    // file restarts and ends at 20. An empty file accepts even a record longer than the limit.
    if (size_ > 0 && size_ + buf.size() > limit_) {
      helper_.close();
      std::error_code ec;
      std::filesystem::remove(path_, ec);
      helper_.open(path_.string(), true);
      size_ = 0;
    }
    helper_.write(buf);
    helper_.flush();
    size_ += buf.size();
  }
  void flush_() override { helper_.flush(); }

 private:
  std::filesystem::path path_;
  size_t limit_;
  size_t size_ = 0;
  spdlog::details::file_helper helper_;
};

std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;

const char* level_name(Level l) {
  switch (l) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

void init(const Options& opts) {
  std::vector<spdlog::sink_ptr> sinks;
  if (opts.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (opts.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  if (!opts.file.empty()) {
    try {
      sinks.push_back(std::make_shared<ResettingFileSink>(opts.file, opts.file_limit));
    } catch (const std::exception&) {
      // A log folder we cannot write to must not stop the application.
    }
  }
  auto logger = std::make_shared<spdlog::logger>("quarrytide", sinks.begin(), sinks.end());
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S]%v", spdlog::pattern_time_type::utc));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  std::lock_guard lock(g_mutex);
  g_logger = std::move(logger);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (level < Level::Info) return;
  std::shared_ptr<spdlog::logger> logger;
  {
    // Only the pointer copy is locked; the copy keeps the logger alive if init replaces it during
    // the call.
    std::lock_guard lock(g_mutex);
    logger = g_logger;
  }
  if (!logger) return;
  auto lvl = level == Level::Warn ? spdlog::level::warn : level == Level::Error ? spdlog::level::err : spdlog::level::info;
  // The message is an argument, not the format string, so braces in it print as they are.
  logger->log(lvl, "[{}][{}] {}", target, level_name(level), message);
}

}  // namespace qt::core::log
