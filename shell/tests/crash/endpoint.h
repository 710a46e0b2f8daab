// A stand-in for the error-tracking service on 127.0.0.1: takes each POST, keeps its body,
// answers 200 "{}".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crash_test {

// Listens on a port chosen by the system and handles connections one at a time on a background
// thread, storing the body of each complete request. The socket is bound and listening before the
// thread starts, so a client may connect as soon as the constructor returns. The stored bodies are
// shared between that thread and the callers under one mutex, and a waiting test is woken after
// each new one.
class Endpoint {
 public:
  Endpoint() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // addr asked for port 0, which lets the kernel pick a free port at bind, so the real number
    // has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Endpoint() {
    // The thread still polls and accepts on fd_, so it is stopped and joined before the socket is
    // closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  bool wait_for(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return bodies_.size() >= n; });
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit brings the loop back to stop_ when nobody connects, so destruction does
      // not hang.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string in;
      char buf[65536];
      size_t need = std::string::npos;
      while (need == std::string::npos || in.size() < need) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 5000) <= 0) break;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
        size_t end = in.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
          size_t at = in.find("Content-Length: ");
          size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
          // The blank line takes 4 bytes: headers ending at 100 with a Content-Length of 20 make
          // need 124.
          need = end + 4 + length;
        }
      }
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      ::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      ::close(c);
      // A request cut short is answered too but not stored. The answer leaves before the body is
      // stored, so a client may have its reply before bodies() shows the request; wait_for covers
      // that gap.
      if (need != std::string::npos && in.size() >= need) {
        std::lock_guard lock(mutex_);
        bodies_.push_back(in.substr(in.find("\r\n\r\n") + 4));
        changed_.notify_all();
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;
};

}  // namespace crash_test
