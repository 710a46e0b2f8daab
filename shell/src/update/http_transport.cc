/*
 * Turns one HttpGet into a request of the shell's HTTP client and feeds the answer to the sink.
 * The head is waited for first, and the body is read, piece by piece through the chunk callback,
 * only if the sink accepts that head.
 */
#include "update/http_transport.h"

#include "services/http_client.h"

namespace tovemark::update {

namespace http = services::http;

HttpTransport make_http_transport() {
  return [](const HttpGet& get, const HttpSink& sink) -> Status {
    http::Request req;
    req.method = "GET";
    req.url = get.url;
    req.headers = get.headers;
    if (!bridge::find_header(req.headers, "user-agent"))
      req.headers.emplace_back("user-agent", get.user_agent);
    req.total_timeout = get.timeout;
    if (get.proxy) req.proxies.push_back({http::ProxyRule::Scheme::All, *get.proxy, {}, ""});
    // Update traffic stays on https, redirects included.
    req.redirects.limit = 10;
    req.redirects.allow = [](const std::string& next) { return next.rfind("https://", 0) == 0; };
    if (get.extra_ca_file) req.extra_ca_file = *get.extra_ca_file;
    // Holding `sink` by reference is enough: `transfer`, which owns the callback, ends before this
    // call returns.
    req.on_body_chunk = [&](const uint8_t* data, size_t size) {
      return sink.body(std::string_view(reinterpret_cast<const char*>(data), size));
    };

    http::Transfer transfer(std::move(req));
    auto head = transfer.head();
    if (!head) return head.status();
    if (!sink.head({head->status, head->headers})) return Status::fail("stopped");
    auto body = transfer.read_body();
    if (!body) return body.status();
    return Status::ok();
  };
}

}  // namespace tovemark::update
