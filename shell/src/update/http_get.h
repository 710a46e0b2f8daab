// The one HTTP operation the updater needs: a GET whose answer head and body pieces are
// handed over as they arrive. The shell's HTTP client provides it (http_transport.cc),
// tests a fake (testing/fake_transport.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.h"
#include "platform/result.h"

namespace tovemark::update {

using HeaderList = Headers;

struct HttpGet {
  std::string url;
  HeaderList headers;                                // sent as given (names unique)
  std::optional<std::chrono::milliseconds> timeout;  // the whole exchange, redirects included
  std::optional<std::string> proxy;                  // every scheme, instead of the system's
  std::string user_agent;                            // unless `headers` names one
  // Extra CA certificates (PEM file) to trust; test builds only.
  std::optional<std::string> extra_ca_file;
};

struct HttpHead {
  int status = 0;
  HeaderList headers;
};

// Called with the head once, then with every body piece; returning false stops the
// exchange (the transport then returns an error that the caller ignores in favour of its
// own reason).
struct HttpSink {
  std::function<bool(const HttpHead&)> head;
  std::function<bool(std::string_view)> body;
};

// Runs one GET, following redirects (at most 10, https only). The error is the HTTP
// client's message (no connection, TLS, time limit, a read failure).
using HttpTransport = std::function<Status(const HttpGet&, const HttpSink&)>;

}  // namespace tovemark::update
