/*
 * Runs small HTTP/1.1 servers and a proxy on real sockets inside the test process, with OpenSSL
 * for TLS and for certificates made on the spot. A constructor binds the listener and then starts
 * an acceptor thread, which gives each connection a worker thread running serve(). Workers parse
 * with read_request and share their Impl's lists with the test's thread under one mutex. Teardown
 * depends on order: stop_accepting ends the acceptor and shuts the sockets down, the workers are
 * joined, and the TLS context is freed last.
 */
#include "services/testing/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/text.h"

namespace tovemark::testing {

namespace {

std::string pem_of(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, which has no terminator, so the text is copied by
  // length before BIO_free releases it.
  long n = BIO_get_mem_data(b, &data);
  std::string out(data, n);
  BIO_free(b);
  return out;
}

std::string pem_of(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // The null cipher writes the key unencrypted, so server_context can read it back without a
  // passphrase.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  std::string out(data, n);
  BIO_free(b);
  return out;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad certificate extension");
  // X509_add_ext stores a copy (-1 appends it), so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Makes a CA when `issuer` is null, otherwise a server certificate signed by that CA. For a CA,
// `issuer_key` must be the private half of `key`, as the certificate signs itself. The caller owns
// the result.
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* x = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  // The key must be in place before the extensions: the "hash" subject key identifier is computed
  // from it.
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : x;
  if (!issuer) {
    add_ext(x, iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(x, iss, NID_subject_key_identifier, "hash");
  } else {
    add_ext(x, iss, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(x, iss, NID_ext_key_usage, "serverAuth");
    add_ext(x, iss, NID_subject_alt_name,
            "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:0:0:0:0:0:0:0:1");
    // "keyid" copies the issuer's subject key identifier, so the CA must already carry that
    // extension.
    add_ext(x, iss, NID_authority_key_identifier, "keyid");
  }
  // The signature covers all the fields above, so signing comes last; a later change would
  // invalidate it.
  X509_sign(x, issuer_key, EVP_sha256());
  return x;
}

uint32_t crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// `data` as a gzip member of stored (uncompressed) deflate blocks.
std::string gzip_stored(std::string_view data) {
  // The explicit length 10 is needed because the header holds NUL bytes, at which a plain C string
  // would end.
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  size_t at = 0;
  // A stored block holds at most 65535 bytes, as its length is a 16-bit field. 70000 bytes become
  // a block of 65535 with flag 0 and a last one of 4465 with flag 1. The do-while makes empty
  // input still produce one final block of length 0.
  do {
    size_t n = std::min<size_t>(data.size() - at, 65535);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);
    le(static_cast<uint32_t>(n), 2);
    le(static_cast<uint32_t>(~n & 0xffff), 2);
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  le(crc32(data), 4);
  le(static_cast<uint32_t>(data.size()), 4);
  return out;
}

SSL_CTX* server_context(const TestCertificates& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* cb = BIO_new_mem_buf(tls.cert_pem.data(), static_cast<int>(tls.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO* kb = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  // The context takes its own references to the certificate and key, so the local ones can be
  // freed below. The PEM strings are needed only during this call.
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cb);
  BIO_free(kb);
  return ctx;
}

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  // False in the proxy, where the descriptor stays listed in `fds` and its destructor closes it.
  bool owns = true;
  ~Conn() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0 && owns) close(fd);
  }
  // End of stream and errors both come back as -1, so callers need a single check.
  long read_some(char* buf, size_t n) {
    if (ssl) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    ssize_t r = ::recv(fd, buf, n, 0);
    return r > 0 ? r : -1;
  }
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // A send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a plain send to
      // a departed peer return an error instead of raising SIGPIPE, which would by default end the
      // test process.
      long r = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (r <= 0) return false;
      data.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }
};

int listen_on(const std::string& address, uint16_t port, uint16_t& bound) {
  bool v6 = address.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    // The text is taken before close(), which may change errno.
    std::string why = std::strerror(errno);
    close(fd);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             why);
  }
  len = sizeof ss;
  // With port 0 the kernel chooses the port at bind, so the real number has to be read back from
  // the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

// Reads one request head and body; false when the peer went away.
bool read_request(Conn& c, std::string& pending, SeenRequest& out) {
  char buf[16384];
  size_t end;
  // `pending` outlives the call: bytes read beyond this request stay in it and begin the next one
  // on the same connection.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    long n = c.read_some(buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
  std::string head = pending.substr(0, end);
  pending.erase(0, end + 4);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  // serve() reuses one SeenRequest for a whole connection; without this reset the headers of
  // earlier requests would pile up.
  out = {};
  out.method = first.substr(0, sp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters
  // "/a".
  out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // A head without header lines has no line break; starting at its end skips the loop.
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      out.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = e + 2;
  }
  // Without a Content-Length the body is taken as empty, and whatever follows the head is left in
  // `pending`.
  size_t length = 0;
  if (auto cl = out.header("content-length")) length = std::stoul(*cl);
  while (pending.size() < length) {
    long n = c.read_some(buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
  out.body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  if (const std::string* v = platform::find_header(headers, name)) return *v;
  return std::nullopt;
}

// The CA is made first because the leaf needs its name, key identifier and signing key. The CA's
// private key is freed here and not returned, so no more certificates can be signed by this CA.
TestCertificates make_test_certificates(const std::filesystem::path& dir) {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* ca = make_cert(ca_key, "Tovemark Test CA", nullptr, ca_key, 1);
  X509* leaf = make_cert(key, "localhost", ca, ca_key, 2);
  TestCertificates out;
  std::filesystem::create_directories(dir);
  out.ca_file = dir / "ca.pem";
  std::ofstream(out.ca_file) << pem_of(ca);
  out.cert_pem = pem_of(leaf);
  out.key_pem = pem_of(key);
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
  return out;
}

// The accept loop of a server or proxy: each connection is recorded in `fds` and served on
// a worker of its own, until `stopping`.
template <class Impl>
void start_accepting(Impl& impl, std::vector<int> Impl::*fds) {
  // The threads hold a raw pointer to the Impl, so the owner must join the acceptor and all
  // workers before destroying it.
  impl.acceptor = std::thread([d = &impl, fds] {
    for (;;) {
      int fd = ::accept4(d->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (d->stopping) return;
        continue;
      }
      std::lock_guard<std::mutex> g(d->lock);
      // A connection accepted while the server is stopping is closed here and gets no worker.
      if (d->stopping) {
        close(fd);
        return;
      }
      (d->*fds).push_back(fd);
      d->workers.emplace_back([d, fd] { d->serve(fd); });
    }
  });
}

// Ends the accept loop and shuts every recorded connection down; the workers are left to join.
template <class Impl>
void stop_accepting(Impl& impl, std::vector<int> Impl::*fds) {
  // The flag is set before the shutdown that wakes accept4; in the other order the acceptor could
  // find it false and go round again.
  impl.stopping = true;
  ::shutdown(impl.listen_fd, SHUT_RDWR);
  impl.acceptor.join();
  // Closed only after the join, so the descriptor number cannot be reused while the acceptor still
  // calls accept4 on it.
  close(impl.listen_fd);
  // Taking the lock after setting `stopping` also prevents a lost wake-up: a worker has either
  // seen the flag or is already waiting when the owner notifies.
  std::lock_guard<std::mutex> g(impl.lock);
  for (int fd : impl.*fds) ::shutdown(fd, SHUT_RDWR);
}

// ---------------------------------------------------------------------------------------

struct TestServer::Impl {
  Handler handler;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  // Guards `seen`, `open_fds`, `hanging` and `releases`, and is the mutex used with `changed`.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<SeenRequest> seen;
  std::vector<std::thread> workers;
  std::vector<int> open_fds;
  size_t hanging = 0;
  // Counts release_held() calls. A held reply waits for a change from the value it saw at the
  // start, so a hold begun at 2 ends at 3, while one begun at 3 needs another call.
  size_t releases = 0;

  void serve(int fd) {
    Conn c;
    c.fd = fd;
    if (ctx) {
      c.ssl = SSL_new(ctx);
      SSL_set_fd(c.ssl, fd);
      if (SSL_accept(c.ssl) != 1) return forget(fd);
    }
    std::string pending;
    SeenRequest req;
    while (!stopping && read_request(c, pending, req)) {
      {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(req);
      }
      changed.notify_all();
      // The handler runs without the lock, so it may call requests(), but several workers can be
      // in it at once. The request is already recorded, so wait_for_requests can return before any
      // reply is sent.
      Reply r = handler(req);
      if (r.hang) {
        std::unique_lock<std::mutex> g(lock);
        ++hanging;
        changed.notify_all();
        // Only stopping ends this wait, so the reply stays counted in `hanging` from here on.
        changed.wait(g, [&] { return stopping.load(); });
        break;
      }
      if (r.delay.count() > 0) {
        std::unique_lock<std::mutex> g(lock);
        // Waiting on `changed` rather than sleeping lets a stopping server cut the delay short;
        // wait_for returns true in that case.
        if (changed.wait_for(g, r.delay, [&] { return stopping.load(); })) break;
      }
      if (r.gzip_when_asked &&
          req.header("accept-encoding").value_or("").find("gzip") != std::string::npos) {
        // Done before the head is built, so Content-Length gives the compressed size.
        r.body = gzip_stored(r.body);
        r.headers.emplace_back("Content-Encoding", "gzip");
      }
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
      bool has_length = false;
      for (const auto& [n, v] : r.headers) {
        out += n + ": " + v + "\r\n";
        // A Content-Length from the handler is sent as it stands and no second one is added, so a
        // reply can announce a length other than its body's.
        if (platform::iequals(n, "content-length")) has_length = true;
      }
      if (r.close_delimited)
        out += "Connection: close\r\n";
      else if (!has_length)
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      out += "\r\n";
      if (r.hold_body_after && req.method != "HEAD") {
        // With hold_body_after 3 and a 10-byte body, 3 bytes go out now and 7 after the release. A
        // value beyond the body's size is cut to that size.
        size_t first = std::min(*r.hold_body_after, r.body.size());
        if (!c.write_all(out + r.body.substr(0, first))) break;
        std::unique_lock<std::mutex> g(lock);
        ++hanging;
        changed.notify_all();
        // Read under the same lock that raised `hanging`, so a release made after
        // wait_for_hanging() returns cannot be missed.
        size_t seen_releases = releases;
        changed.wait(g, [&] { return stopping.load() || releases != seen_releases; });
        --hanging;
        if (stopping) break;
        // Unlocked before writing, so a slow client does not block the other workers or the test's
        // thread.
        g.unlock();
        if (!c.write_all(std::string_view(r.body).substr(first))) break;
        continue;
      }
      // A HEAD reply keeps the Content-Length of the body it leaves out.
      if (req.method != "HEAD") out += r.body;
      if (!c.write_all(out)) break;
      if (r.close_delimited) {
        // Sends the TLS close notice, by which the client can tell the end of the body from a
        // broken connection.
        if (c.ssl) SSL_shutdown(c.ssl);
        break;
      }
    }
    forget(fd);
  }

  void forget(int fd) {
    // Runs before Conn closes the descriptor; otherwise stop_accepting could shut down an
    // unrelated socket that had been given the same number.
    std::lock_guard<std::mutex> g(lock);
    std::erase(open_fds, fd);
  }
};

TestServer::TestServer(Handler handler, const TestCertificates* tls, const std::string& address,
                       uint16_t port)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) impl_->ctx = server_context(*tls);
  impl_->listen_fd = listen_on(address, port, port_);
  // Started last, because the workers read the handler and the TLS context without the lock.
  start_accepting(*impl_, &TestServer::Impl::open_fds);
}

TestServer::~TestServer() {
  stop_accepting(*impl_, &TestServer::Impl::open_fds);
  // Workers with a hanging, delayed or held reply wait on `changed`, not on a socket, so the
  // shutdowns do not wake them; without this the joins would block.
  impl_->changed.notify_all();
  for (auto& t : impl_->workers) t.join();
  if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->seen;
}

size_t TestServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(impl_->lock);
  impl_->changed.wait_for(g, timeout, [&] { return impl_->seen.size() >= n; });
  return impl_->seen.size();
}

bool TestServer::wait_for_hanging(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(impl_->lock);
  return impl_->changed.wait_for(g, timeout, [&] { return impl_->hanging >= n; });
}

void TestServer::release_held() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    ++impl_->releases;
  }
  impl_->changed.notify_all();
}

// ---------------------------------------------------------------------------------------

struct TestProxy::Impl {
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex lock;
  std::vector<std::string> log;
  std::vector<std::thread> workers;
  // Client and upstream sockets alike. They stay open until the destructor has joined the workers,
  // so no listed number is reused while the proxy runs.
  std::vector<int> fds;

  static int dial(const std::string& host, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Names are not resolved: apart from localhost, anything but a dotted IPv4 address gives -1,
    // which serve() answers with 502.
    std::string h = host == "localhost" ? "127.0.0.1" : host;
    if (inet_pton(AF_INET, h.c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Copies between the client's connection and the upstream socket until either ends.
  static void pump(Conn& client, int up) {
    pollfd p[2] = {{client.fd, POLLIN, 0}, {up, POLLIN, 0}};
    char buf[16384];
    for (;;) {
      if (::poll(p, 2, -1) <= 0) return;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        do {
          long n = client.read_some(buf, sizeof buf);
          if (n <= 0) return;
          // MSG_NOSIGNAL again keeps a vanished upstream from raising SIGPIPE; the failed send
          // ends the tunnel.
          if (::send(up, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
        } while (client.ssl && SSL_pending(client.ssl) > 0);
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(up, buf, sizeof buf, 0);
        if (n <= 0) return;
        if (!client.write_all(std::string_view(buf, static_cast<size_t>(n)))) return;
      }
    }
  }

  void serve(int fd) {
    Conn c;
    c.fd = fd;
    c.owns = false;  // closed with the proxy
    if (ctx) {
      c.ssl = SSL_new(ctx);
      SSL_set_fd(c.ssl, fd);
      if (SSL_accept(c.ssl) != 1) return;
    }
    std::string pending;
    SeenRequest req;
    if (!read_request(c, pending, req)) return;
    {
      std::lock_guard<std::mutex> g(lock);
      log.push_back(req.method + " " + req.target + " " +
                    req.header("proxy-authorization").value_or("-"));
    }
    if (req.method == "CONNECT") {
      // The last colon separates the port: "localhost:8443" gives the host "localhost" and the
      // port 8443.
      auto colon = req.target.rfind(':');
      int up = dial(req.target.substr(0, colon),
                    static_cast<uint16_t>(std::stoi(req.target.substr(colon + 1))));
      if (up < 0) {
        c.write_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      c.write_all("HTTP/1.1 200 Connection Established\r\n\r\n");
      {
        std::lock_guard<std::mutex> g(lock);
        // Listed so that stop_accepting can shut the upstream side down too and wake a worker
        // blocked on it.
        fds.push_back(up);
      }
      // Bytes the client sent right behind the CONNECT head were read along with it; they must go
      // upstream before pump() copies anything newer.
      if (!pending.empty()) ::send(up, pending.data(), pending.size(), MSG_NOSIGNAL);
      pump(c, up);
      ::shutdown(up, SHUT_RDWR);
      return;
    }
    // Other methods get this fixed answer and nothing is forwarded. The length 7 matches "proxied"
    // and marks the body's end, since the socket itself stays open until the proxy is destroyed.
    c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
  }
};

TestProxy::TestProxy(const TestCertificates* tls, const std::string& address, uint16_t port)
    : impl_(std::make_unique<Impl>()) {
  if (tls) impl_->ctx = server_context(*tls);
  impl_->listen_fd = listen_on(address, port, port_);
  start_accepting(*impl_, &TestProxy::Impl::fds);
}

TestProxy::~TestProxy() {
  stop_accepting(*impl_, &TestProxy::Impl::fds);
  for (auto& t : impl_->workers) t.join();
  // Closed only after the joins, when no worker can still be using a descriptor.
  for (int fd : impl_->fds) close(fd);
  if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

std::vector<std::string> TestProxy::log() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->log;
}

SilentListener::SilentListener() { fd_ = listen_on("127.0.0.1", 0, port_); }
SilentListener::~SilentListener() { close(fd_); }

}  // namespace tovemark::testing
