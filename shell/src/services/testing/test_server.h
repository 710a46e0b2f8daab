// Loopback servers for tests of the HTTP client and the fetch service: an HTTP/1.1 server
// (plain or TLS with a CA the tests generate), a CONNECT proxy that logs what it is asked,
// and a listener that never answers. Test code only; they bind loopback addresses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovemark::testing {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct TestCertificates {
  std::filesystem::path ca_file;  // PEM of the CA, for the client's extra CA file
  std::string cert_pem;           // server certificate for localhost, 127.0.0.1 to 127.0.0.3, ::1
  std::string key_pem;
};

// A fresh CA and server certificate, the CA written to `dir`/ca.pem.
TestCertificates make_test_certificates(const std::filesystem::path& dir);

struct SeenRequest {
  std::string method;
  std::string target;
  HeaderPairs headers;  // names as sent
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string reason = "OK";
  HeaderPairs headers;
  std::string body;
  // Keep the connection open without answering until the server stops.
  bool hang = false;
  // No Content-Length: the body ends when the server closes the connection.
  bool close_delimited = false;
  // Waits this long before answering (a slow server).
  std::chrono::milliseconds delay{0};
  // Sends the body gzip-encoded when the request's Accept-Encoding names gzip.
  bool gzip_when_asked = false;
  // Sends the head and this many bytes of the body, then holds the rest (counted as hanging)
  // until release_held() or the server stops.
  std::optional<size_t> hold_body_after = std::nullopt;
};

class TestServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  // TLS when `tls` is given. Port 0 picks a free one.
  TestServer(Handler handler, const TestCertificates* tls, const std::string& address = "127.0.0.1",
             uint16_t port = 0);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  uint16_t port() const { return port_; }
  std::vector<SeenRequest> requests() const;
  // Waits until `n` requests have come in (or `timeout`); returns how many came.
  size_t wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `n` replies that hang are being held.
  bool wait_for_hanging(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends the rest of the bodies held so far.
  void release_held();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// A forward proxy: CONNECT tunnels and absolute-form requests, spoken in plain text or,
// with `tls`, inside TLS (an https proxy). Logs each request line with the
// Proxy-Authorization it carried (or "-"). Port 0 picks a free one.
class TestProxy {
 public:
  explicit TestProxy(const TestCertificates* tls = nullptr,
                     const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~TestProxy();
  uint16_t port() const { return port_; }
  std::vector<std::string> log() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// Listens on 127.0.0.1 and never accepts: connections complete in the kernel's backlog and
// then hear nothing (for connect time-outs).
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace tovemark::testing
