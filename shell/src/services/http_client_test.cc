/*
 * Runs the client end to end over loopback against test servers, so what is checked is both what
 * the caller gets back and what the server or proxy saw. The fixture makes certificates once for
 * the suite, and serve() and request() build a server and a matching request from them. A test
 * then adjusts the request, sends it through perform() or a Transfer, and compares status, body or
 * error text. Server-side request counts and the proxy log show which route a request took, or
 * that it was refused before sending.
 */
#include "services/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "services/testing/test_server.h"

namespace tovemark::services::http {
namespace {

using testing::Reply;
using testing::SeenRequest;
using testing::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  // The certificates are made once and shared by the suite's tests, which is why they sit in
  // static members.
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tovemark-http-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + std::to_string(reinterpret_cast<uintptr_t>(&dir_)));
    certs_ = new testing::TestCertificates(testing::make_test_certificates(dir_));
  }
  static void TearDownTestSuite() {
    // Servers were given this pointer without owning it; each is local to a test body, so none is
    // left when the suite ends.
    delete certs_;
    std::filesystem::remove_all(dir_);
  }

  // An HTTPS server on a free port whose handler is `h`.
  std::unique_ptr<TestServer> serve(TestServer::Handler h) {
    return std::make_unique<TestServer>(std::move(h), certs_);
  }
  // A request set up to succeed: it trusts the test CA, and its empty SystemProxies replaces the
  // environment's, so a proxy configured on the developer's machine cannot reroute it.
  Request request(const TestServer& s, const std::string& path = "/") {
    Request r;
    r.url = "https://127.0.0.1:" + std::to_string(s.port()) + path;
    r.extra_ca_file = certs_->ca_file.string();
    r.system_proxies = SystemProxies{};
    return r;
  }

  static inline std::filesystem::path dir_;
  static inline testing::TestCertificates* certs_ = nullptr;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  auto server = serve([](const SeenRequest& r) {
    Reply rep;
    rep.status = 201;
    rep.reason = "Made";
    rep.headers = {{"X-One", "1"}, {"Set-Thing", "a"}, {"set-thing", "b"}};
    rep.body = r.method + ":" + r.body;
    return rep;
  });
  Request req = request(*server, "/put?q=1");
  req.method = "PUT";
  // libcurl drops a header written as "Name:" with no value, so an empty value needs its own
  // handling to reach the server.
  req.headers = {{"X-Test", "yes"}, {"Empty", ""}};
  req.body = std::vector<uint8_t>{'h', 'i'};
  auto res = perform(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(std::string(res->body.begin(), res->body.end()), "PUT:hi");
  EXPECT_EQ(res->url, req.url);
  HeaderList want_tail = {{"x-one", "1"}, {"set-thing", "a"}, {"set-thing", "b"}};
  ASSERT_GE(res->headers.size(), 3u);
  // Compares just the first three, leaving room for headers added after the reply's own. Repeated
  // names stay separate entries in arrival order, and names arrive in lower case.
  EXPECT_EQ(HeaderList(res->headers.begin(), res->headers.begin() + 3), want_tail);

  auto seen = server->requests().at(0);
  EXPECT_EQ(seen.target, "/put?q=1");
  EXPECT_EQ(seen.header("x-test"), "yes");
  // An empty string here means the header was sent without a value; a header that was not sent
  // gives nullopt, as in the checks below.
  EXPECT_EQ(seen.header("empty"), "");
  EXPECT_EQ(seen.header("accept"), "*/*");
  // libcurl by itself labels a POST body as a form and may add an Expect header to uploads;
  // neither may show up unless the caller asked for it.
  EXPECT_EQ(seen.header("content-type"), std::nullopt) << "no form type added to a body";
  EXPECT_EQ(seen.header("expect"), std::nullopt);
}

TEST_F(HttpClientTest, CertificatesAreVerified) {
  auto server = serve([](const SeenRequest&) { return Reply{}; });
  Request req = request(*server);
  // Without the test CA the server's chain ends in an unknown issuer, so the handshake fails and
  // the caller sees the general send error.
  req.extra_ca_file.clear();
  auto res = perform(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "error sending request for url (" + req.url + ")");
  // The certificate names 127.0.0.2 but not 127.0.0.3.
  Request other = request(*server);
  other.url = "https://127.0.0.3:" + std::to_string(server->port()) + "/";
  EXPECT_FALSE(perform(other));
}

TEST_F(HttpClientTest, RedirectsCountVisitedUrlsAndEveryHopIsAsked) {
  // /r/N redirects to /r/N-1 ... /r/0 answers "end".
  auto server = serve([](const SeenRequest& r) {
    // Skips the three characters of "/r/": "/r/10" gives 10.
    int n = std::stoi(r.target.substr(3));
    if (n == 0) return Reply{200, "OK", {}, "end"};
    return Reply{302, "Found", {{"Location", "/r/" + std::to_string(n - 1)}}, "moved"};
  });
  struct Case {
    int hops;
    std::optional<uint32_t> limit;
    bool ok;
    int status;
  };
  // N hops visit N + 1 URLs, and that count may not exceed the limit. With the default of 10, 9
  // hops visit 10 URLs and pass, while 10 hops visit 11 and fail. Limit 0 is a separate case: the
  // 302 itself is the answer, not an error.
  const Case cases[] = {
      {9, std::nullopt, true, 200}, {10, std::nullopt, false, 0},
      {1, 0u, true, 302},           {1, 1u, false, 0},
      {1, 2u, true, 200},           {2, 2u, false, 0},
  };
  for (const auto& c : cases) {
    Request req = request(*server, "/r/" + std::to_string(c.hops));
    if (c.limit) req.redirects.limit = *c.limit;
    auto res = perform(req);
    ASSERT_EQ(res.is_ok(), c.ok) << c.hops << " hops, limit " << c.limit.value_or(10);
    if (c.ok) {
      EXPECT_EQ(res->status, c.status);
      if (c.status == 302) {
        // An unfollowed redirect is handed over untouched: Location is still relative and the body
        // is kept.
        EXPECT_EQ(res->headers.at(0), (std::pair<std::string, std::string>{"location", "/r/0"}));
        EXPECT_EQ(std::string(res->body.begin(), res->body.end()), "moved");
      }
    } else {
      EXPECT_TRUE(res.error().starts_with("error following redirect for url (")) << res.error();
    }
  }

  std::vector<std::string> asked;
  Request req = request(*server, "/r/2");
  req.redirects.allow = [&](const std::string& next) {
    asked.push_back(next);
    return !next.ends_with("/r/0");
  };
  auto res = perform(req);
  ASSERT_FALSE(res);
  std::string base = "https://127.0.0.1:" + std::to_string(server->port());
  // The first URL is not asked about, and relative Locations reach the callback already made
  // absolute.
  EXPECT_EQ(asked, (std::vector<std::string>{base + "/r/1", base + "/r/0"}));
  // The error names the refused target, not the URL that redirected to it.
  EXPECT_EQ(res.error(), "error following redirect for url (" + base + "/r/0)");
}

TEST_F(HttpClientTest, SeeOtherTurnsAPostIntoAGet) {
  auto server = serve([](const SeenRequest& r) {
    if (r.target == "/form") return Reply{303, "See Other", {{"Location", "/done"}}, ""};
    return Reply{200, "OK", {}, r.method + "[" + r.body + "]"};
  });
  Request req = request(*server, "/form");
  req.method = "POST";
  req.body = std::vector<uint8_t>{'x'};
  req.headers = {{"content-type", "text/plain"}};
  auto res = perform(req);
  ASSERT_TRUE(res) << res.error();
  // The handler echoes method and body, so "GET[]" shows that both the POST and its "x" were
  // dropped on the second hop.
  EXPECT_EQ(std::string(res->body.begin(), res->body.end()), "GET[]");
  EXPECT_EQ(res->url, "https://127.0.0.1:" + std::to_string(server->port()) + "/done");
}

TEST_F(HttpClientTest, CookiesAreSentAgainFromTheSharedStore) {
  auto server = serve([](const SeenRequest& r) {
    if (r.target == "/set") return Reply{200, "OK", {{"Set-Cookie", "session=abc; Path=/"}}, ""};
    return Reply{200, "OK", {}, r.header("cookie").value_or("none")};
  });
  auto store = std::make_shared<CookieStore>();
  Request set = request(*server, "/set");
  set.cookies = store;
  ASSERT_TRUE(perform(set));
  Request get = request(*server, "/get");
  get.cookies = store;
  auto res = perform(get);
  ASSERT_TRUE(res);
  EXPECT_EQ(std::string(res->body.begin(), res->body.end()), "session=abc");
  // No store is named here, so the cookie must not leak in from the earlier requests.
  Request without = request(*server, "/get");
  auto bare = perform(without);
  EXPECT_EQ(std::string(bare->body.begin(), bare->body.end()), "none");
}

TEST_F(HttpClientTest, CancelBeforeAndDuringAHungRequest) {
  auto server = serve([](const SeenRequest&) {
    Reply r;
    r.hang = true;
    return r;
  });
  Request before = request(*server);
  before.cancel = std::make_shared<CancelToken>();
  before.cancel->cancel();
  auto r1 = perform(before);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), "Request canceled");
  EXPECT_EQ(server->requests().size(), 0u) << "nothing went on the wire";

  Request during = request(*server);
  during.cancel = std::make_shared<CancelToken>();
  auto token = during.cancel;
  std::thread canceller([&] {
    // Waits until the server holds the request, so the cancel hits a running transfer and not one
    // that has yet to start.
    ASSERT_TRUE(server->wait_for_hanging(1));
    token->cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto r2 = perform(during);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "Request canceled");
  // No timeout is set on the request, so a prompt return comes from the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, ConnectTimeout) {
  testing::SilentListener silent;
  Request req;
  req.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  req.system_proxies = SystemProxies{};
  // The sole limit set here; total_timeout stays empty. The caller gets the same text as for other
  // send failures, with no mention of a timeout.
  req.connect_timeout = std::chrono::milliseconds(200);
  auto res = perform(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "error sending request for url (" + req.url + ")");
}

TEST_F(HttpClientTest, ProxiesWithCredentialsAndBypassLists) {
  auto server = serve([](const SeenRequest&) { return Reply{200, "OK", {}, "direct"}; });
  testing::TestProxy proxy;
  std::string proxy_url = "127.0.0.1:" + std::to_string(proxy.port());
  std::string port = std::to_string(server->port());

  // An explicit proxy with Basic credentials tunnels the https request.
  Request via = request(*server, "/a");
  via.proxies = {
      {ProxyRule::Scheme::Https, proxy_url, std::pair<std::string, std::string>{"u", "p@ss"}, ""}};
  auto r1 = perform(via);
  ASSERT_TRUE(r1) << r1.error();
  // An http-only rule does not apply to an https URL; a bypassed host goes direct.
  Request http_only = request(*server, "/b");
  http_only.proxies = {{ProxyRule::Scheme::Http, proxy_url, std::nullopt, ""}};
  ASSERT_TRUE(perform(http_only));
  Request bypassed = request(*server, "/c");
  bypassed.proxies = {{ProxyRule::Scheme::All, proxy_url, std::nullopt, "127.0.0.0/8"}};
  ASSERT_TRUE(perform(bypassed));
  // System proxies, with NO_PROXY naming the other loopback host.
  Request sys = request(*server, "/d");
  sys.system_proxies = SystemProxies{std::nullopt, "http://" + proxy_url, "127.0.0.2"};
  ASSERT_TRUE(perform(sys));
  TestServer second([](const SeenRequest&) { return Reply{}; }, certs_, "127.0.0.2");
  // Keeps the proxy settings and changes just the host, so NO_PROXY alone decides the different
  // route.
  Request sys_bypassed = sys;
  sys_bypassed.url = "https://127.0.0.2:" + std::to_string(second.port()) + "/e";
  ASSERT_TRUE(perform(sys_bypassed));

  // dTpwQHNz is base64 of "u:p@ss".
  EXPECT_EQ(proxy.log(), (std::vector<std::string>{"CONNECT 127.0.0.1:" + port + " Basic dTpwQHNz",
                                                   "CONNECT 127.0.0.1:" + port + " -"}));
  // /a to /d all end at this server, tunnelled or direct; /e went to the second one.
  EXPECT_EQ(server->requests().size(), 4u);
  EXPECT_EQ(second.requests().size(), 1u);

  Request bad = request(*server);
  // An unsupported proxy scheme is an error in building the request; it does not fall back to a
  // direct connection.
  bad.proxies = {{ProxyRule::Scheme::All, "ftp://nowhere", std::nullopt, ""}};
  auto r2 = perform(bad);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "builder error for url (" + bad.url + ")");
}

TEST_F(HttpClientTest, StreamsTheBodyInChunksWithProgress) {
  std::string big(300000, 'z');
  auto server = serve([&](const SeenRequest&) { return Reply{200, "OK", {}, big}; });
  Request req = request(*server);
  size_t got = 0;
  uint64_t last = 0;
  std::optional<uint64_t> total;
  // The callbacks write to locals by reference, so these must outlive the transfer.
  req.on_body_chunk = [&](const uint8_t*, size_t n) {
    got += n;
    return true;
  };
  req.on_progress = [&](uint64_t received, std::optional<uint64_t> t) {
    last = received;
    total = t;
  };
  Transfer t(req);
  auto head = t.head();
  ASSERT_TRUE(head) << head.error();
  // head() must hold the body back until read_body(), so that a caller can look at the status
  // first.
  EXPECT_EQ(got, 0u) << "no body is taken before it is asked for";
  auto body = t.read_body();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->empty());
  EXPECT_EQ(got, big.size());
  // Progress reports a running sum, not chunk sizes, so the last call equals the full 300000
  // bytes.
  EXPECT_EQ(last, big.size());
  EXPECT_EQ(total, big.size());

  Request refuse = request(*server);
  refuse.on_body_chunk = [](const uint8_t*, size_t) { return false; };
  auto r = perform(refuse);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request or response body error for url (" + refuse.url + ")");
}

TEST_F(HttpClientTest, HeaderValuesThatCouldSplitTheRequestAreRefused) {
  auto server = serve([](const SeenRequest&) { return Reply{}; });
  Request req = request(*server);
  // Sent as is, the line break would end x-a and make "Injected: yes" a header of its own. The
  // request fails while being built, so the server sees nothing.
  req.headers = {{"x-a", "one\r\nInjected: yes"}};
  auto res = perform(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "builder error for url (" + req.url + ")");
  EXPECT_EQ(server->requests().size(), 0u);
}

}  // namespace
}  // namespace tovemark::services::http
