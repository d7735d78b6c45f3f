#pragma once
// A loopback file server that behaves like a distant one: every new
// connection waits `connect_delay` before its first request is read, and
// every request waits `request_delay` before its answer, so each connection
// a client opens and each request it makes costs what a round trip over a
// real line would. It serves the files below a folder by GET (HTTP/1.1,
// kept connections, Content-Length) on 127.0.0.1 at a port of its own, and
// counts the connections it accepted, the requests it answered and the most
// requests it was answering at once. An idle connection is closed after a
// few seconds; the server stops when the object goes out of scope.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qt::test {

class LatencyServer {
 public:
  explicit LatencyServer(std::filesystem::path root);
  ~LatencyServer();
  LatencyServer(const LatencyServer&) = delete;
  LatencyServer& operator=(const LatencyServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Applies to connections accepted and requests read from now on.
  void set_delays(std::chrono::milliseconds request_delay, std::chrono::milliseconds connect_delay);
  // Sets the counters below to zero.
  void reset_counts();
  uint64_t connections() const { return connections_.load(); }
  uint64_t requests() const { return requests_.load(); }
  uint64_t max_in_flight() const { return max_in_flight_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  void answer(int fd, const std::string& target, bool head);

  std::filesystem::path root_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> request_delay_ms_{0};
  std::atomic<int64_t> connect_delay_ms_{0};
  std::atomic<uint64_t> connections_{0};
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> in_flight_{0};
  std::atomic<uint64_t> max_in_flight_{0};
  std::mutex m_;
  std::condition_variable all_closed_;
  std::set<int> open_;  // connections being served
  std::thread acceptor_;
};

}  // namespace qt::test
