// The shell's one HTTP client (libcurl): the fetch service, crash reports and updates all
// send through it, so they share its proxy rules (proxy_rules.h), TLS settings and error
// texts.
//
//   http::Request req;
//   req.method = "POST";
//   req.url = "https://example.invalid/api";
//   req.headers = {{"content-type", "application/json"}};
//   req.body = bytes;
//   req.connect_timeout = 5s;                 // optional; also total_timeout
//   req.cancel = std::make_shared<http::CancelToken>();   // cancel() from any thread
//   Result<http::Response> r = http::perform(req);        // status, headers, body, url
//
// Streaming: `http::Transfer t(req); t.head()` sends and waits for the final response
// head; `t.read_body()` then reads the rest (or hands it to `req.on_body_chunk`).
// Redirects are followed here, not by libcurl, up to `redirects.limit` URLs, and each hop
// is shown to `redirects.allow` first; `total_timeout` covers the whole chain. Proxies:
// `req.proxies` when given, else the system proxies from the environment (read once per
// process; NO_PROXY read per request).
// Failures are texts: "error sending request for url (<url>)", "Request canceled", ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "services/proxy_rules.h"

namespace tovemark::services::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A cancel signal shared between the caller and a running transfer. Any thread.
class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // Called by the transfer: `wake` runs on cancel() while attached.
  void attach(std::function<void()> wake);
  void detach();

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;
  std::function<void()> wake_;
};

// The in-memory cookie store (RFC 6265 rules, libcurl's engine) shared by the requests
// that name it. Thread-safe.
class CookieStore {
 public:
  CookieStore();
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct RedirectPolicy {
  // URLs a chain may visit, the first included: a redirect that would reach the limit
  // fails; 0 follows none and answers the 3xx itself.
  uint32_t limit = 10;
  // Asked before each hop with the absolute next URL; false fails the send.
  std::function<bool(const std::string& next_url)> allow;
};

// What one collected response body may hold (a body handed to on_body_chunk is not kept).
inline constexpr uint64_t kMaxBodyBytes = 64ull << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::vector<uint8_t>> body;
  // Limits; one too long for the clock to reach is no limit.
  std::optional<std::chrono::milliseconds> connect_timeout;  // each connection
  std::optional<std::chrono::milliseconds> total_timeout;    // the whole exchange
  RedirectPolicy redirects;
  // Explicit proxies, first matching one used; empty: the system proxies.
  std::vector<ProxyRule> proxies;
  // Replaces system_proxies() (tests).
  std::optional<SystemProxies> system_proxies;
  std::shared_ptr<CookieStore> cookies;
  std::shared_ptr<CancelToken> cancel;
  // Ask for and decode compressed bodies when the request names no accept-encoding.
  bool decompress = true;
  // A collected body longer than this fails the read.
  uint64_t max_body_bytes = kMaxBodyBytes;
  // Body bytes as they arrive instead of collecting them; false aborts the transfer.
  std::function<bool(const uint8_t* data, size_t size)> on_body_chunk;
  // Bytes received so far and the announced length, while the body arrives.
  std::function<void(uint64_t received, std::optional<uint64_t> total)> on_progress;
  // A CA file trusted besides the system's (tests); empty: set_extra_ca_file's, if any.
  std::string extra_ca_file;
};

struct ResponseHead {
  int status = 0;
  HeaderList headers;  // names in lower case, in arrival order
  std::string url;     // final URL
};

struct Response {
  int status = 0;
  HeaderList headers;
  std::string url;
  std::vector<uint8_t> body;
};

// A CA file every request of this process trusts besides the system's (test shells only).
void set_extra_ca_file(std::string path);

// The failure texts.
namespace text {
inline constexpr std::string_view kBuilder = "builder error";
inline constexpr std::string_view kRequest = "error sending request";
inline constexpr std::string_view kRedirect = "error following redirect";
inline constexpr std::string_view kBody = "request or response body error";
inline constexpr std::string_view kDecode = "error decoding response body";
inline constexpr std::string_view kCanceled = "Request canceled";
// "response body larger than 64 MiB"
std::string body_too_large(uint64_t limit);
}  // namespace text

class Transfer {
 public:
  explicit Transfer(Request request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends, follows redirects and waits for the final response head.
  Result<ResponseHead> head();
  // From now on the request's cancel token no longer stops this transfer; `then`, when given,
  // does instead. Call between head() and read_body(), on the thread that runs them.
  void release_cancel(std::shared_ptr<CancelToken> then = nullptr);
  // The rest of the body (empty when on_body_chunk took it). Call after head().
  Result<std::vector<uint8_t>> read_body();
  // libcurl's own words for the last failure (never shown to the page).
  const std::string& detail() const { return detail_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string detail_;
};

Result<Response> perform(Request request);

}  // namespace tovemark::services::http
