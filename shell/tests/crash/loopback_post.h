// Uploads of the crash test app: plain HTTP/1.1 to a loopback address only (the stand-in
// endpoint of the tests).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "crash/transport.h"

namespace crash_test {

// Sends one POST over a new blocking socket, reads until the server closes the connection, then
// splits the answer into status, headers and body. Another host, a failed connect and an answer
// too short to hold a status all come back as an Error.
inline tovemark::Result<tovemark::crash::PostReply> loopback_post(const tovemark::crash::PostRequest& r) {
  using tovemark::Error;
  // http://127.0.0.1:<port>/<path>
  const std::string prefix = "http://127.0.0.1:";
  if (r.url.rfind(prefix, 0) != 0) return Error{"the crash test app posts to 127.0.0.1 only"};
  size_t slash = r.url.find('/', prefix.size());
  int port = std::stoi(r.url.substr(prefix.size(), slash - prefix.size()));
  std::string path = r.url.substr(slash);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return Error{"error sending request for url (" + r.url + ")"};
  }
  // Connection: close makes the end of the stream the end of the answer, so the read loop needs no
  // length.
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [k, v] : r.headers) req += k + ": " + v + "\r\n";
  req += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
  // send may take only part of the request, so done moves on by what was accepted.
  for (size_t done = 0; done < req.size();) {
    ssize_t n = ::send(fd, req.data() + done, req.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
  ::close(fd);
  tovemark::crash::PostReply reply;
  // "HTTP/1.1 200" is 12 characters, with the status code at 9 to 11.
  if (answer.size() < 12) return Error{"error sending request for url (" + r.url + ")"};
  reply.status = std::stol(answer.substr(9, 3));
  size_t end = answer.find("\r\n\r\n");
  size_t line = answer.find("\r\n");
  // line stands on the CRLF before each header. After "HTTP/1.1 200 OK" it is 15, so the first
  // header starts at 17. The last header's CRLF is also where the blank line was found, so line
  // reaches end and the loop stops.
  while (line < end) {
    size_t next = answer.find("\r\n", line + 2);
    std::string h = answer.substr(line + 2, next - line - 2);
    if (auto colon = h.find(':'); colon != std::string::npos) {
      size_t v = h.find_first_not_of(' ', colon + 1);
      reply.headers.emplace_back(h.substr(0, colon), v == std::string::npos ? "" : h.substr(v));
    }
    line = next;
  }
  reply.body = end == std::string::npos ? std::string() : answer.substr(end + 4);
  return reply;
}

}  // namespace crash_test
