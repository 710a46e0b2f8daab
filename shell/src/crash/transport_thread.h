// The one thread that talks to the error-tracking service ("sentry-transport"): a queue of
// 30 tasks, one upload at a time, the service's rate limits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crash/envelope.h"
#include "crash/rate_limits.h"
#include "platform/result.h"

namespace tovemark::crash {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PostRequest {
  std::string url;
  HeaderList headers;
  std::string body;
  // The proxy from the environment; nothing: the system's proxy rules.
  std::optional<std::string> proxy;
};

struct PostReply {
  long status = 0;
  HeaderList headers;
  // The answer body, or why it could not be read.
  Result<std::string> body = std::string();
};

// One HTTP POST; an error for a transport failure (connection, TLS, time-out).
using HttpPost = std::function<Result<PostReply>(const PostRequest&)>;
// Writes one diagnostic line (the text after "[sentry] ").
using Diagnostic = std::function<void(const std::string&)>;

class Transport {
 public:
  static constexpr size_t kQueueSize = 30;

  Transport(std::string url, std::string auth_header, HttpPost post, Diagnostic diag,
            std::function<RateLimits::Clock::time_point()> now = RateLimits::Clock::now);
  // Stops the thread without waiting for what is queued.
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues without waiting; false (with a diagnostic) when the queue is full or closed.
  bool send(Envelope envelope);
  // Waits until everything queued before the call is handled, at most `timeout`.
  bool flush(std::chrono::milliseconds timeout);
  // Flushes within `timeout`, then ends the thread.
  bool shutdown(std::chrono::milliseconds timeout);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tovemark::crash
