#include "update/http_transport.h"

namespace tovemark::update {

// Stand-in until the services' HTTP client lands: every request fails in transport.
HttpTransport make_http_transport() {
  return [](const HttpGet&, const HttpSink&) {
    return Status::fail("the shell's HTTP client is not available yet");
  };
}

}  // namespace tovemark::update
