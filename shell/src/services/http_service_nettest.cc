// The fetch commands through the command bridge against HTTPS servers of the test's own on
// 127.0.0.1:443 and 127.0.0.2:443 (scripts/netns-run.sh gives the test a network namespace).
#include "services/http_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "services/http_client.h"
#include "services/testing/service_app_test.h"
#include "services/testing/test_server.h"

namespace tovemark::services {
namespace {

namespace stdfs = std::filesystem;
using testing::CallResult;
using tovemark::testing::Reply;
using tovemark::testing::SeenRequest;
using tovemark::testing::TestServer;

// [[name, value], ...]
Json hdrs(std::initializer_list<std::pair<const char*, const char*>> list) {
  // Pairs in an array keep their order and repeated names, which a JSON object would lose; the
  // header tests need both.
  Json out = Json::array();
  for (const auto& [n, v] : list) out.push_back(Json::array({n, v}));
  return out;
}

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The one handler behind both of the suite's servers. A path without a case of its own falls
// through to the echo at the end.
Reply route(const SeenRequest& r) {
  const std::string& t = r.target;
  // The odd phrase and the repeated name in mixed case are there to show that the service puts in
  // its own phrase, lowers names and groups them.
  if (t == "/ok") return {200, "Fine", {{"X-B", "1"}, {"X-A", "2"}, {"x-b", "3"}}, "hello"};
  if (t == "/missing") return {404, "Gone Fishing", {}, "nope"};
  if (t.starts_with("/r/")) {
    // "/r/3" redirects to "/r/2" and so on down to "/r/0", so the number in the path is the count
    // of redirects before the final answer.
    int n = std::stoi(t.substr(3));
    if (n == 0) return {200, "OK", {}, "end"};
    return {302, "Found", {{"Location", "/r/" + std::to_string(n - 1)}}, ""};
  }
  if (t == "/to-http") return {302, "Found", {{"Location", "http://127.0.0.1/plain"}}, ""};
  if (t == "/to-other-host") return {302, "Found", {{"Location", "https://127.0.0.2/ok"}}, ""};
  if (t == "/set-cookie") return {200, "OK", {{"Set-Cookie", "id=42; Path=/"}}, ""};
  if (t == "/hang") {
    Reply h;
    h.hang = true;
    return h;
  }
  // The byte after "caf" opens a longer UTF-8 sequence that "!" does not continue, so the value
  // breaks at index 3.
  if (t == "/bad-header") return {200, "OK", {{"X-Bad", "caf\xe9!"}}, ""};
  // Bodies at and past what one response may hold, announced or not.
  if (t == "/at-limit") return {200, "OK", {}, std::string(http::kMaxBodyBytes, 'x')};
  // One byte more than the limit, the smallest body that must be refused.
  if (t == "/past-limit") return {200, "OK", {}, std::string(http::kMaxBodyBytes + 1, 'x')};
  if (t == "/past-limit-unannounced") {
    Reply r;
    r.body = std::string(http::kMaxBodyBytes + 1, 'x');
    // The end of this body is marked by closing the connection, so the client has no length to
    // refuse early and must count while reading.
    r.close_delimited = true;
    return r;
  }
  Reply echo;
  std::string headers;
  for (const auto& [n, v] : r.headers) headers += n + "=" + v + "\n";
  // Method first, then a name=value line per header, then the body. Tests can thus look at the
  // start, search for a header as it was sent, and compare the end.
  echo.body = r.method + "\n" + headers + "body=" + r.body;
  return echo;
}

// Servers and certificates are made once for the suite, while the app is started anew for each
// test. The servers sit on port 443 because the scope under test does not grant other ports.
class FetchTest : public testing::ServiceAppTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps runs that overlap out of each other's directory.
    dir_ = stdfs::temp_directory_path() / ("tovemark-fetch-" + std::to_string(::getpid()));
    certs_ =
        new tovemark::testing::TestCertificates(tovemark::testing::make_test_certificates(dir_));
    // Makes the client accept the test's own certificates, so it must come before the first HTTPS
    // request.
    http::set_extra_ca_file(certs_->ca_file.string());
    server_ = new TestServer(route, certs_, "127.0.0.1", 443);
    other_ = new TestServer(route, certs_, "127.0.0.2", 443);
  }
  static void TearDownTestSuite() {
    // The servers were given the certificates' pointer, so they go first and the certificates
    // after them.
    delete server_;
    delete other_;
    delete certs_;
    stdfs::remove_all(dir_);
  }

  void SetUp() override {
    // A directory named after the running test keeps the tests' files apart.
    root_ = dir_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    start([](Builder& b) { b.service(make_http_service()); });
  }

  CallResult http(const std::string& command, Json args) {
    return call("plugin:http|" + command, std::move(args));
  }
  CallResult fetch(Json config) { return http("fetch", {{"clientConfig", std::move(config)}}); }
  // The method and URL given here override those in extra, while headers from extra are kept and
  // default to an empty list.
  static Json get(const std::string& url, Json extra = Json::object()) {
    extra["method"] = "GET";
    extra["url"] = url;
    if (!extra.contains("headers")) extra["headers"] = Json::array();
    return extra;
  }
  // fetch, fetch_send, fetch_read_body; the send's answer and the body.
  std::pair<CallResult, std::string> round_trip(Json config) {
    auto rid = fetch(std::move(config));
    // The first step that fails ends the trip, and its error takes the head's place, so a test
    // reads the error from one spot whichever command refused.
    if (rid.is_error()) return {rid, ""};
    auto head = http("fetch_send", {{"rid", rid.json()}});
    if (head.is_error()) return {head, ""};
    auto body = http("fetch_read_body", {{"rid", head.json()["rid"]}});
    if (body.is_error()) return {body, ""};
    return {head, text_of(body.bytes())};
  }

  static inline stdfs::path dir_;
  static inline tovemark::testing::TestCertificates* certs_ = nullptr;
  static inline TestServer* server_ = nullptr;
  static inline TestServer* other_ = nullptr;
};

TEST_F(FetchTest, AnHttpsRequestAndItsAnswer) {
  auto [head, body] = round_trip(get("https://127.0.0.1/ok"));
  ASSERT_FALSE(head.is_error()) << head.error();
  EXPECT_EQ(head.json()["status"], 200);
  EXPECT_EQ(head.json()["statusText"], "OK") << "the standard phrase, not the server's";
  EXPECT_EQ(head.json()["url"], "https://127.0.0.1/ok");
  Json h = head.json()["headers"];
  // The server may add headers of its own, so the count is a lower bound. It is an assertion
  // because the lines below index into the list.
  ASSERT_GE(h.size(), 3u);
  EXPECT_EQ(h[0], Json::array({"x-b", "1"}));
  EXPECT_EQ(h[1], Json::array({"x-b", "3"})) << "a repeated name is grouped at its first place";
  EXPECT_EQ(h[2], Json::array({"x-a", "2"}));
  EXPECT_EQ(body, "hello");
  // The members in the order the page knows them.
  EXPECT_TRUE(std::regex_match(
      head.answer.written(),
      std::regex(
          R"(\{"status":200,"statusText":"OK","headers":\[.*\],"url":"https://127\.0\.0\.1/ok","rid":[0-9]+\})")))
      << head.answer.written();

  auto [missing, text] = round_trip(get("https://127.0.0.1/missing"));
  EXPECT_EQ(missing.json()["status"], 404);
  // The server said "Gone Fishing"; the phrase comes from the status number instead.
  EXPECT_EQ(missing.json()["statusText"], "Not Found");
  EXPECT_EQ(text, "nope");
}

TEST_F(FetchTest, ScopeSchemesAndArguments) {
  struct Case {
    std::string url;
    std::string want;
  };
  // The refusals stop at different checks: the first two at the scope, by scheme and by port, ftp
  // at the scheme test, and the relative URL before either. The data URL passes without a scope
  // check.
  const Case cases[] = {
      {"http://127.0.0.1/ok", "url not allowed on the configured scope: http://127.0.0.1/ok"},
      {"https://127.0.0.1:8443/ok",
       "url not allowed on the configured scope: https://127.0.0.1:8443/ok"},
      {"ftp://127.0.0.1/x", "scheme ftp not supported"},
      {"data:text/plain,a", "(ok)"},
      {"https://127.0.0.1", "(ok)"},
      {"https://127.0.0.1/a/b?q=1#frag", "(ok)"},
      {"/relative", "invalid args `clientConfig` for command `fetch`: relative URL without a base"},
  };
  // Remembered here and compared at the end, to show that neither accepted nor refused fetch
  // commands reached the server.
  size_t sent_before = server_->requests().size();
  for (const auto& c : cases) {
    auto r = fetch(get(c.url));
    EXPECT_EQ(r.is_error() ? r.error() : "(ok)", c.want) << c.url;
  }
  EXPECT_EQ(fetch({{"method", "GE T"}, {"url", "https://127.0.0.1/"}}).error(),
            "invalid HTTP method");
  EXPECT_EQ(fetch(get("https://127.0.0.1/", {{"headers", hdrs({{"bad name", "x"}})}})).error(),
            "invalid HTTP header name");
  // The number 5 is neither a URL string nor an object, so it fits neither form a proxy may take.
  EXPECT_EQ(fetch(get("https://127.0.0.1/", {{"proxy", {{"all", 5}}}})).error(),
            "invalid args `clientConfig` for command `fetch`: data did not match any variant of "
            "untagged enum UrlOrConfig");
  EXPECT_EQ(server_->requests().size(), sent_before) << "fetch alone sends nothing";

  auto [data, bytes] = round_trip(get("data:text/plain;base64,aGk="));
  ASSERT_FALSE(data.is_error()) << data.error();
  EXPECT_EQ(data.json()["status"], 200);
  // The base64 marker is cut from the metadata before the type is written, so it is missing here.
  EXPECT_EQ(data.json()["headers"], Json::parse(R"([["content-type","text/plain"]])"));
  EXPECT_EQ(bytes, "hi");
  // A single character carries six bits and cannot make a byte.
  EXPECT_EQ(fetch(get("data:text/plain;base64,a")).error(), "failed to decode data url into bytes");
  EXPECT_EQ(fetch(get("data:no-comma")).error(), "failed to process data url");
}

TEST_F(FetchTest, HeaderRules) {
  // No data is given, so this POST also tests the added content-length. The header names vary in
  // case to show that the drop list ignores it.
  auto [head, body] = round_trip({{"method", "POST"},
                                  {"url", "https://127.0.0.1/echo"},
                                  {"headers", hdrs({{"Cookie", "a=1"},
                                                    {"Host", "evil"},
                                                    {"Proxy-Authorization", "x"},
                                                    {"SEC-Fetch-Mode", "cors"},
                                                    {"Range", "bytes=0-1"},
                                                    {"x-keep", "1"},
                                                    {"x-keep", "2"}})}});
  ASSERT_FALSE(head.is_error()) << head.error();
  EXPECT_TRUE(body.starts_with("POST\n")) << body;
  EXPECT_EQ(body.find("Cookie="), std::string::npos) << body;
  EXPECT_EQ(body.find("evil"), std::string::npos) << body;
  EXPECT_EQ(body.find("Proxy-Authorization"), std::string::npos) << body;
  EXPECT_EQ(body.find("SEC-Fetch"), std::string::npos) << body;
  // The header goes out in the page's spelling, but the lookup for "range" is exact, so no
  // identity encoding is added below.
  EXPECT_NE(body.find("Range=bytes=0-1"), std::string::npos) << body;
  EXPECT_EQ(body.find("accept-encoding=identity"), std::string::npos)
      << "only the lower-case name counts";
  EXPECT_NE(body.find("x-keep=2"), std::string::npos) << "the later pair wins";
  EXPECT_EQ(body.find("x-keep=1"), std::string::npos);
  EXPECT_NE(body.find("content-length=0"), std::string::npos) << body;
  EXPECT_NE(body.find("user-agent=tovemark-http/"), std::string::npos) << body;

  // The same header in lower case does set the flag.
  auto [ranged, ranged_body] =
      round_trip(get("https://127.0.0.1/echo", {{"headers", hdrs({{"range", "bytes=0-1"}})}}));
  EXPECT_NE(ranged_body.find("accept-encoding=identity"), std::string::npos) << ranged_body;
  auto [posted, posted_body] = round_trip({{"method", "POST"},
                                           {"url", "https://127.0.0.1/echo"},
                                           {"headers", Json::array()},
                                           {"data", {104, 105}}});
  // The capitalised name comes from the client, which counts the two bytes itself. The service
  // adds its lower-case content-length when there is no body.
  EXPECT_NE(posted_body.find("Content-Length=2"), std::string::npos) << posted_body;
  EXPECT_TRUE(posted_body.ends_with("body=hi")) << posted_body;

  auto bad = round_trip(get("https://127.0.0.1/bad-header")).first;
  // The characters "caf" take indexes 0 to 2, and the broken byte follows.
  EXPECT_EQ(bad.error(), "invalid utf-8 sequence of 1 bytes from index 3");
  auto split =
      round_trip(get("https://127.0.0.1/echo", {{"headers", hdrs({{"x-a", "a\r\nb: c"}})}})).first;
  // The fetch command checks header names, not values, so this passes it. The client refuses the
  // line break at the send, and "b: c" does not become a header.
  EXPECT_EQ(split.error(), "builder error for url (https://127.0.0.1/echo)");
}

TEST_F(FetchTest, RedirectsAreCountedAndEveryHopIsInScope) {
  // A limit of 0 follows nothing: the redirect itself is the answer, with its location header as
  // the server sent it.
  auto no_follow = round_trip(get("https://127.0.0.1/r/1", {{"maxRedirections", 0}})).first;
  ASSERT_FALSE(no_follow.is_error()) << no_follow.error();
  EXPECT_EQ(no_follow.json()["status"], 302);
  EXPECT_EQ(no_follow.json()["headers"][0], Json::array({"location", "/r/0"}));
  // A limit of 1 refuses the first redirect, and the error names the hop that was not taken.
  EXPECT_EQ(round_trip(get("https://127.0.0.1/r/1", {{"maxRedirections", 1}})).first.error(),
            "error following redirect for url (https://127.0.0.1/r/0)");
  // The default limit is 10. Nine redirects from "/r/9" stay below it and reach "/r/0".
  auto nine = round_trip(get("https://127.0.0.1/r/9"));
  EXPECT_EQ(nine.first.json()["url"], "https://127.0.0.1/r/0");
  EXPECT_EQ(nine.second, "end");
  // The tenth redirect reaches the limit, so the hop to "/r/0" is refused.
  EXPECT_EQ(round_trip(get("https://127.0.0.1/r/10")).first.error(),
            "error following redirect for url (https://127.0.0.1/r/0)");
  // An https-only grant never reaches http through a redirect; another https host is fine.
  EXPECT_EQ(round_trip(get("https://127.0.0.1/to-http")).first.error(),
            "error following redirect for url (http://127.0.0.1/plain)");
  auto other = round_trip(get("https://127.0.0.1/to-other-host"));
  EXPECT_EQ(other.first.json()["url"], "https://127.0.0.2/ok");
  EXPECT_EQ(other.second, "hello");
}

TEST_F(FetchTest, CookiesComeBackOnLaterCalls) {
  ASSERT_FALSE(round_trip(get("https://127.0.0.1/set-cookie")).first.is_error());
  // This is a new request under a new id; the cookie store is what the two calls have in common.
  // Path=/ makes the cookie apply to "/echo" as well.
  auto [head, body] = round_trip(get("https://127.0.0.1/echo"));
  // The echo writes headers as name=value, hence the two equal signs.
  EXPECT_NE(body.find("Cookie=id=42"), std::string::npos) << body;
}

TEST_F(FetchTest, ResourceIdsAndCancelling) {
  auto rid = fetch(get("https://127.0.0.1/ok")).json();
  auto head = http("fetch_send", {{"rid", rid}});
  ASSERT_FALSE(head.is_error()) << head.error();
  Json body_rid = head.json()["rid"];
  EXPECT_FALSE(http("fetch_read_body", {{"rid", body_rid}}).is_error());
  // The first read took the response out of the table, so the same id is now unknown.
  EXPECT_EQ(http("fetch_read_body", {{"rid", body_rid}}).error(),
            "The resource id " + body_rid.dump() + " is invalid.");
  // The request's entry is still in the table after its send, but it is of another type, so the
  // read refuses the id.
  EXPECT_EQ(http("fetch_read_body", {{"rid", rid}}).error(),
            "The resource id " + rid.dump() + " is invalid.")
      << "a request is not a response";

  // A cancel after the head has come stops nothing: the body is still read.
  auto answered = fetch(get("https://127.0.0.1/ok")).json();
  auto answered_head = http("fetch_send", {{"rid", answered}});
  ASSERT_FALSE(answered_head.is_error()) << answered_head.error();
  // The send leaves the request entry and its sender in place, so the cancel succeeds even though
  // there is nothing left to stop.
  EXPECT_FALSE(http("fetch_cancel", {{"rid", answered}}).is_error());
  auto answered_body = http("fetch_read_body", {{"rid", answered_head.json()["rid"]}});
  ASSERT_FALSE(answered_body.is_error()) << answered_body.error();
  EXPECT_EQ(text_of(answered_body.bytes()), "hello");

  auto early = fetch(get("https://127.0.0.1/ok")).json();
  EXPECT_FALSE(http("fetch_cancel", {{"rid", early}}).is_error());
  // The first cancel took the sender entry, so the second finds none. The request entry remains,
  // and that is how the send below can still report the cancel.
  EXPECT_TRUE(http("fetch_cancel", {{"rid", early}}).error().starts_with("The resource id "));
  EXPECT_EQ(http("fetch_send", {{"rid", early}}).error(), "Request canceled");

  // The send waits on a worker; the page cancels it once the server holds the request.
  auto hung = fetch(get("https://127.0.0.1/hang")).json();
  std::atomic<bool> cancel_answered{false};
  CallResult cancel_result;
  // The send below blocks this thread until it is answered, so the cancel has to be started from
  // another one.
  std::thread waiter([&] {
    // Without this wait the cancel could come before the send and test the early path again
    // instead of a request in flight.
    ASSERT_TRUE(server_->wait_for_hanging(1));
    // Posted to p_ and not sent from this thread, which is not the one that drives the caller.
    p_.post([&] {
      caller_->send("plugin:http|fetch_cancel", Json{{"rid", hung}}, {}, [&](CallResult r) {
        cancel_result = std::move(r);
        cancel_answered = true;
      });
    });
  });
  auto send_result = http("fetch_send", {{"rid", hung}});
  waiter.join();
  EXPECT_EQ(send_result.error(), "Request canceled");
  // The send may be answered before the cancel is. Waiting also keeps the locals that the callback
  // writes to alive until it has run.
  ASSERT_TRUE(p_.run_until([&] { return cancel_answered.load(); }));
  EXPECT_TRUE(cancel_result.json().is_null());
}

// The send's worker reads the body on as soon as the head is in: a body still arriving when
// the page asks is answered once it is whole, one already in is answered at once, and a
// response closed unread stops its download.
TEST_F(FetchTest, TheBodyIsReadOnFromTheHead) {
  const std::string whole = "first part, then the rest";
  // A server of its own, because its replies are held back. It sends ten bytes, "first part", and
  // keeps the rest until release_held.
  TestServer held(
      [&](const SeenRequest&) {
        Reply r;
        r.body = whole;
        r.hold_body_after = 10;
        return r;
      },
      certs_, "127.0.0.3", 443);
  // Stops after the head; round_trip would go on to the body, whose timing is what this test
  // controls.
  auto head = [&] {
    auto rid = fetch(get("https://127.0.0.3/held"));
    return rid.is_error() ? rid : http("fetch_send", {{"rid", rid.json()}});
  };
  // When as many workers are idle as were started, no download is running. It polls up to a
  // deadline of ten seconds, so a stuck worker fails the test and does not hang it.
  auto workers_idle = [&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto& pool = app_->thread_pool();
    while (pool.idle() < pool.started())
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  struct Read {
    std::atomic<bool> answered{false};
    CallResult result;
  };
  // Sends the read without waiting for it. The callback writes into out, so the Read must live
  // until the answer has come.
  auto read = [&](const CallResult& head, Read& out) {
    caller_->send("plugin:http|fetch_read_body", Json{{"rid", head.json()["rid"]}}, {},
                  [&out](CallResult r) {
                    out.result = std::move(r);
                    out.answered = true;
                  });
  };

  auto arriving = head();
  ASSERT_FALSE(arriving.is_error()) << arriving.error();
  // Makes sure the server has reached its pause, so the body is known to be incomplete when the
  // read is sent.
  ASSERT_TRUE(held.wait_for_hanging(1));
  Read late;
  read(arriving, late);
  // The responder is now parked in the response's BodyRead, and the worker will answer it after
  // the release.
  EXPECT_FALSE(late.answered.load()) << "answered before the body was whole";
  held.release_held();
  ASSERT_TRUE(p_.run_until([&] { return late.answered.load(); }));
  EXPECT_EQ(text_of(late.result.bytes()), whole);

  auto in = head();
  ASSERT_FALSE(in.is_error()) << in.error();
  ASSERT_TRUE(held.wait_for_hanging(1));
  held.release_held();
  // An idle pool means the worker has handed the body over before the page asks.
  ASSERT_TRUE(workers_idle());
  Read at_once;
  read(in, at_once);
  // Checked straight after sending, without running the loop: the read command is synchronous and
  // finds the body stored.
  ASSERT_TRUE(at_once.answered.load()) << "a body already read waits for nothing";
  EXPECT_EQ(text_of(at_once.result.bytes()), whole);

  auto unread = head();
  ASSERT_FALSE(unread.is_error()) << unread.error();
  ASSERT_TRUE(held.wait_for_hanging(1));
  // The held body is not released in this part, so closing the response is what can end the
  // download.
  ASSERT_FALSE(call("plugin:resources|close", {{"rid", unread.json()["rid"]}}).is_error());
  EXPECT_TRUE(workers_idle()) << "the download of a response closed unread goes on";
  EXPECT_TRUE(http("fetch_read_body", {{"rid", unread.json()["rid"]}})
                  .error()
                  .starts_with("The resource id "));
}

TEST_F(FetchTest, ProxiesFromTheRequestWithTheirBypassList) {
  // An https proxy inside the scope (port 443) carries the request and its credentials.
  tovemark::testing::TestProxy proxy(certs_, "127.0.0.3", 443);
  // The rule covers https targets, and its bypass list names the second server, so the two
  // requests below take different ways.
  Json via = {{"https",
               {{"url", "https://127.0.0.3"},
                {"basicAuth", {{"username", "u"}, {"password", "secret"}}},
                {"noProxy", "127.0.0.2"}}}};
  EXPECT_EQ(round_trip(get("https://127.0.0.1/ok", {{"proxy", via}})).second, "hello");
  EXPECT_EQ(round_trip(get("https://127.0.0.2/ok", {{"proxy", via}})).second, "hello");
  EXPECT_EQ(proxy.log(), (std::vector<std::string>{"CONNECT 127.0.0.1:443 Basic dTpzZWNyZXQ="}));

  // A proxy the page names is a place it reaches: outside the scope it is refused before
  // anything is sent, whatever its scheme.
  tovemark::testing::TestProxy plain;
  const std::string port = std::to_string(plain.port());
  // Left is what the page writes, right what the error shows. A missing scheme becomes http and a
  // slash is added; the port alone puts the https one out of scope.
  const std::pair<std::string, std::string> refused[] = {
      {"http://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/"},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port + "/"},
      {"socks5h://127.0.0.1:" + port, "socks5h://127.0.0.1:" + port + "/"},
      {"socks4://127.0.0.1:" + port, "socks4://127.0.0.1:" + port + "/"},
      {"https://127.0.0.1:" + port, "https://127.0.0.1:" + port + "/"},
  };
  for (const auto& [url, shown] : refused) {
    // Both keys apply to an https target, and both must go through the same check.
    for (const char* key : {"all", "https"}) {
      Json named = {{key, {{"url", url}, {"basicAuth", {{"username", "u"}, {"password", "p"}}}}}};
      EXPECT_EQ(fetch(get("https://127.0.0.1/ok", {{"proxy", named}})).error(),
                "url not allowed on the configured scope: " + shown)
          << url;
    }
  }
  EXPECT_TRUE(plain.log().empty());
  // This is the string form of a proxy. Its scheme is refused while the proxy URL is normalised,
  // before the scope is asked, hence the different error.
  EXPECT_EQ(fetch(get("https://127.0.0.1/ok", {{"proxy", {{"all", "ftp://x"}}}})).error(),
            "builder error");
}

TEST_F(FetchTest, AResponseBodyHoldsAtMostTheLimit) {
  // A body of exactly the limit must still pass, which fixes the bound as inclusive.
  auto at = round_trip(get("https://127.0.0.1/at-limit"));
  ASSERT_FALSE(at.first.is_error()) << at.first.error();
  EXPECT_EQ(at.second.size(), http::kMaxBodyBytes);
  // With an announced length and without one, the page must see the same error.
  for (std::string path : {"/past-limit", "/past-limit-unannounced"}) {
    EXPECT_EQ(round_trip(get("https://127.0.0.1" + path)).first.error(),
              "response body larger than 64 MiB for url (https://127.0.0.1" + path + ")");
  }
}

TEST_F(FetchTest, ConnectTimeout) {
  tovemark::testing::SilentListener silent;
  // The listener is not on 443, so this goes through the client directly with the same settings.
  http::Request req;
  req.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  req.connect_timeout = std::chrono::milliseconds(100);
  // An empty set of system proxies, so the machine's own settings do not send the request
  // elsewhere.
  req.system_proxies = http::SystemProxies{};
  auto started = std::chrono::steady_clock::now();
  auto r = http::perform(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + req.url + ")");
  // Five seconds is far above the 100 ms timeout, to allow for a slow machine, yet low enough to
  // show that the request did not wait on the listener without bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tovemark::services
