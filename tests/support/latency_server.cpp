/*
 * Serves files below a folder over loopback HTTP/1.1, with sleeps added to stand for a slow line.
 * An acceptor thread polls the listening socket and gives each connection a detached thread, which
 * parses requests and answers them in turn until the client leaves, idles or the server stops.
 * Delays and counters are atomics read by those threads. The set of open descriptors is guarded by
 * the mutex, and the destructor uses it to wake the connection threads and wait for the last one.
 */
#include "support/latency_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qt::test {

namespace {

constexpr int kIdleMs = 5000;  // a kept connection with no request for this long is closed

bool send_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    // send may take only part of the bytes, so the loop goes on from off. MSG_NOSIGNAL turns a
    // vanished client into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void raise_max(std::atomic<uint64_t>& max, uint64_t v) {
  uint64_t cur = max.load();
  // A failed exchange reloads cur, so the loop also ends when another thread has stored a value at
  // least as high.
  while (v > cur && !max.compare_exchange_weak(cur, v)) {
  }
}

bool header_says_close(const std::string& head) {
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    size_t end = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    for (auto& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.rfind("connection:", 0) == 0 && line.find("close") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

LatencyServer::LatencyServer(std::filesystem::path root) : root_(std::move(root)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 512) != 0)
    throw std::runtime_error("latency server: cannot listen");
  // No port was set before bind, so the kernel picked a free one, which is read back here. The
  // thread starts last because it uses listen_fd_.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LatencyServer::~LatencyServer() {
  stopping_ = true;
  // Joining first means no further descriptor can enter open_. The shutdown then wakes threads
  // waiting in poll or recv, while one that is sleeping out a delay finishes that first.
  acceptor_.join();
  ::close(listen_fd_);
  std::unique_lock lock(m_);
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  all_closed_.wait(lock, [&] { return open_.empty(); });
}

void LatencyServer::set_delays(std::chrono::milliseconds request_delay, std::chrono::milliseconds connect_delay) {
  request_delay_ms_ = request_delay.count();
  connect_delay_ms_ = connect_delay.count();
}

void LatencyServer::reset_counts() {
  connections_ = 0;
  requests_ = 0;
  max_in_flight_ = 0;
}

void LatencyServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stopping_ when no client connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    {
      std::lock_guard lock(m_);
      open_.insert(fd);
    }
    std::thread([this, fd] {
      serve(fd);
      // Erasing and closing under one lock keeps the destructor from shutting down a descriptor
      // number that has already been closed and reused.
      std::lock_guard lock(m_);
      open_.erase(fd);
      ::close(fd);
      all_closed_.notify_all();
    }).detach();
  }
}

void LatencyServer::serve(int fd) {
  std::this_thread::sleep_for(std::chrono::milliseconds(connect_delay_ms_.load()));
  std::string buf;
  char chunk[8192];
  while (!stopping_) {
    size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kIdleMs) <= 0) return;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
      if (buf.size() > 65536) return;
      continue;
    }
    // For "GET /a HTTP/1.1" the blank line is found at 15: head takes 17 bytes, keeping the CRLF
    // that header_says_close searches for, and 19 leave buf. Bytes of a following request stay
    // there.
    std::string head = buf.substr(0, end + 2);
    buf.erase(0, end + 4);
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string method = head.substr(0, sp1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    target = target.substr(0, target.find('?'));

    ++requests_;
    // Counted before the sleep, so requests waiting out their delay at the same time count as
    // simultaneous.
    raise_max(max_in_flight_, ++in_flight_);
    std::this_thread::sleep_for(std::chrono::milliseconds(request_delay_ms_.load()));
    answer(fd, target, method == "HEAD");
    --in_flight_;
    if (method != "GET" && method != "HEAD") return;
    if (header_says_close(head)) return;
  }
}

void LatencyServer::answer(int fd, const std::string& target, bool head) {
  auto refuse = [&](const char* status) {
    send_all(fd, std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\n\r\n");
  };
  if (target.empty() || target[0] != '/' || target.find("..") != std::string::npos) return refuse("400 Bad Request");
  const auto path = root_ / target.substr(1);
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file >= 0) ::close(file);
    return refuse("404 Not Found");
  }
  if (send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(st.st_size) + "\r\n\r\n") &&
      !head) {
    // sendfile advances off itself, so a partial transfer resumes where it stopped.
    off_t off = 0;
    while (off < st.st_size)
      if (::sendfile(fd, file, &off, static_cast<size_t>(st.st_size - off)) <= 0) break;
  }
  ::close(file);
}

}  // namespace qt::test
