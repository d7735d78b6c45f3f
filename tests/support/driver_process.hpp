#pragma once
// Runs the headless driver as a child process and talks JSON lines to it.

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qt::test {

struct DriverAnswer {
  bool ok = false;
  nlohmann::json value;  // the "ok" value, or the "err" string
  std::string raw;       // the answer line as printed
};

class DriverProcess {
 public:
  // env: extra "NAME=value" entries (a TempHome's env(), QUARRYTIDE_* overrides).
  explicit DriverProcess(const std::vector<std::string>& env, const std::vector<std::string>& args = {});
  ~DriverProcess();

  // Sends a request and waits for its answer; events seen meanwhile are kept.
  DriverAnswer call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                    std::chrono::seconds timeout = std::chrono::seconds(60));
  // Sends a request without waiting; returns its id.
  int send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  // Sends one line as it stands (it holds no line break), request or not.
  void send_line(const std::string& line);
  DriverAnswer wait_answer(int id, std::chrono::seconds timeout = std::chrono::seconds(60));
  // Closes stdin and waits for the exit status; remaining lines are kept.
  int finish(std::chrono::seconds timeout = std::chrono::seconds(60));

  // Every event line seen so far ({"event":..., "payload":...}).
  const std::vector<nlohmann::json>& events() const { return events_; }
  // From now on each event is shown to `keep` first; one it answers false
  // for is neither in events() nor in lines() (a test that counts a flood of
  // events as they come need not hold them all).
  void keep_events_if(std::function<bool(const nlohmann::json&)> keep) { keep_event_ = std::move(keep); }
  // Every stdout line seen so far, in order.
  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& stderr_text();
  // The process id of the driver (while it runs: its /proc entry).
  pid_t pid() const { return pid_; }

 private:
  bool read_line(std::string& out, std::chrono::steady_clock::time_point deadline);
  void handle_line(const std::string& line);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int next_id_ = 1;
  std::string buf_;
  size_t scanned_ = 0;  // bytes of buf_ known to hold no line feed
  std::string err_text_;
  std::vector<nlohmann::json> events_;
  std::vector<std::string> lines_;
  std::vector<std::pair<int, DriverAnswer>> answers_;
  std::optional<int> status_;
  std::function<bool(const nlohmann::json&)> keep_event_;
};

}  // namespace qt::test
