/*
 * Turns a PostRequest into one HTTP transfer and its result into a PostReply; any HTTP status is a
 * reply, and only a failure before the head arrives is an error.
 */
#include "crash/upload.h"

#include "services/http_client.h"

namespace tovemark::crash {

Result<PostReply> upload(const PostRequest& r) {
  namespace http = services::http;
  http::Request req;
  req.method = "POST";
  req.url = r.url;
  req.headers = r.headers;
  req.body = std::vector<uint8_t>(r.body.begin(), r.body.end());
  req.redirects.limit = 0;
  req.decompress = false;
  if (r.proxy) {
    http::ProxyRule rule;
    rule.url = *r.proxy;
    req.proxies.push_back(rule);
  }
  http::Transfer transfer(std::move(req));
  auto head = transfer.head();
  if (!head) return Error{head.error()};
  PostReply reply;
  reply.status = head->status;
  reply.headers = head->headers;
  // A failed read stays inside the reply, so the caller still gets status and headers.
  auto body = transfer.read_body();
  if (body)
    reply.body = std::string(body->begin(), body->end());
  else
    reply.body = Result<std::string>(Error{body.error()});
  return reply;
}

}  // namespace tovemark::crash
