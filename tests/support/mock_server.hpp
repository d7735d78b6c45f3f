#pragma once
// A loopback HTTP server for tests (cpp-httplib on 127.0.0.1, port 0). It
// stops when the object goes out of scope; requests are bounded by the
// server's own read/write time-outs.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qt::test {

class MockServer {
 public:
  MockServer() {
    server_.set_read_timeout(5, 0);
    server_.set_write_timeout(5, 0);
    server_.set_keep_alive_max_count(100);
    server_.set_keep_alive_timeout(1);
    // A worker for every connection a client keeps open (a download pass
    // keeps sixteen), so no request waits behind another's idle connection.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  ~MockServer() { stop(); }
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  httplib::Server& http() { return server_; }
  // Starts serving in the background (register handlers first).
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A body without end for a content provider: 64 KiB pieces again and again
// until the client stops reading, or until `limit` bytes are out, so that a
// test of a client that fails to stop still ends; `sent` counts what the
// socket took.
inline std::function<bool(size_t, httplib::DataSink&)> endless_body(uint64_t limit, std::atomic<uint64_t>& sent) {
  auto piece = std::make_shared<const std::string>(64 * 1024, 'e');
  return [piece, limit, &sent](size_t offset, httplib::DataSink& sink) {
    if (offset >= limit) {
      sink.done();
      return true;
    }
    if (!sink.write(piece->data(), piece->size())) return false;
    sent += piece->size();
    return true;
  };
}

}  // namespace qt::test
