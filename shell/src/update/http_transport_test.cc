// The updater against loopback HTTPS servers through the shell's HTTP client.
#include "update/http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/testing/test_server.h"
#include "update/testing/signer.h"
#include "update/updater.h"

namespace tovemark::update {
namespace {

using tovemark::testing::Reply;
using tovemark::testing::SeenRequest;
using tovemark::testing::TestServer;

struct Loopback {
  update::testing::ScratchDir dir;
  update::testing::Signer signer;
  tovemark::testing::TestCertificates certs = tovemark::testing::make_test_certificates(dir.path());
  std::string package = "MZ" + std::string(300000, 'x');
  std::unique_ptr<TestServer> server;
  std::string base;

  Loopback() {
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    // The port is known only once the server exists, so `base` is filled in afterwards. `reply`
    // reads `base`, so no request may come before the constructor is done.
    server =
        std::make_unique<TestServer>([this](const SeenRequest& r) { return reply(r); }, &certs);
    base = "https://127.0.0.1:" + std::to_string(server->port());
  }

  Reply json(const std::string& body) {
    return {200, "OK", {{"Content-Type", "application/json"}}, body};
  }

  // Picks the answer by the request path alone. The manifest carries a signature over `package`,
  // so a download passes the signature check only when it yields exactly those bytes.
  Reply reply(const SeenRequest& r) {
    const std::string manifest = R"({"version":"0.2.0","url":")" + base + R"(/pkg","signature":")" +
                                 signer.sign(package) + "\"}";
    if (r.target == "/404.json") return {404, "Not Found", {}, "no"};
    if (r.target == "/204.json") return {204, "No Content", {}, ""};
    if (r.target == "/ok.json") return json(manifest);
    if (r.target == "/html.json") return {200, "OK", {}, "<html>not json</html>"};
    if (r.target == "/nourl.json") return json(R"({"version":"0.2.0","signature":"s"})");
    if (r.target == "/hang.json") return {.hang = true};
    if (r.target == "/pkg") return {200, "OK", {}, package};
    // With no length announced, the body ends when the connection closes; the Started event then
    // has no total.
    if (r.target == "/pkg-nolen") return {.body = package, .close_delimited = true};
    if (r.target == "/pkg-gzip") return {.body = package, .gzip_when_asked = true};
    // Answers after a second; a chain of redirects that each take 400 ms.
    if (r.target == "/slow.json") return {.body = manifest, .delay = std::chrono::seconds(1)};
    if (r.target.starts_with("/slow-hop/")) {
      // "/slow-hop/" is 10 characters long, so "/slow-hop/3" gives 3. That redirects to 2, 1 and
      // 0, and 0 sends the package: four answers of 400 ms, 1.6 s together.
      int left = std::stoi(r.target.substr(10));
      const auto hop = std::chrono::milliseconds(400);
      if (left == 0) return {.body = package, .delay = hop};
      return {.status = 302,
              .reason = "Found",
              .headers = {{"Location", "/slow-hop/" + std::to_string(left - 1)}},
              .delay = hop};
    }
    if (r.target == "/empty") return {200, "OK", {}, ""};
    if (r.target == "/redirect") return {302, "Found", {{"Location", "/pkg"}}, ""};
    if (r.target == "/redirect-http")
      return {302,
              "Found",
              {{"Location", "http://127.0.0.1:" + std::to_string(server->port()) + "/pkg"}},
              ""};
    return {404, "Not Found", {}, ""};
  }

  // Entries that start with "https:" are used as they are, which lets a test name an endpoint
  // outside this server; the others are paths below `base`. The offered 0.2.0 is newer than the
  // version set here.
  Updater updater(std::vector<std::string> paths) {
    UpdaterConfig config;
    for (const auto& p : paths) config.endpoints.push_back(p.starts_with("https:") ? p : base + p);
    config.pubkey = signer.public_key();
    UpdaterEnv env;
    env.current_version = "0.1.1-beta.29";
    env.product_name = "Tovemark";
    env.transport = make_http_transport();
    env.extra_ca_file = certs.ca_file.string();
    return Updater(config, std::move(env));
  }
};

// Folds the three ends of a check into one string, so the tables can compare them: a failure, no
// update ("null"), or the offered version.
std::string outcome(const Result<std::optional<Update>>& r) {
  if (!r) return "error: " + r.error();
  return *r ? (*r)->version : "null";
}

// Shows which answers move the check on to the next endpoint and which end it. A 404, a refused
// connection and a manifest without `url` move on; a 204 ends it with no update, and a body that
// is not JSON ends it with an error.
TEST(UpdaterOverHttps, TheEndpointLoopAgainstALoopbackServer) {
  Loopback net;
  // A port that nothing listens on.
  std::string closed = "https://127.0.0.1:1/latest.json";
  struct Case {
    std::vector<std::string> endpoints;
    std::string outcome;  // prefix
    size_t requests;
  } cases[] = {
      {{"/404.json", "/ok.json"}, "0.2.0", 2},
      {{"/204.json", "/ok.json"}, "null", 1},
      {{closed, "/ok.json"}, "0.2.0", 1},
      {{"/html.json", "/ok.json"}, "error: error decoding response body", 1},
      {{"/nourl.json", "/ok.json"}, "0.2.0", 2},
      {{"/nourl.json"}, "error: the `url` field was not set on the updater response", 1},
      {{"/404.json"}, "error: Could not fetch a valid release JSON from the remote", 1},
  };
  // The server's request list grows over the whole table, so each case counts only what it added:
  // the first takes it from 0 to 2, the second from 2 to 3. The closed port adds nothing, as that
  // attempt never reaches this server.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoints[0]);
    std::string got = outcome(net.updater(c.endpoints).check({}));
    // `rfind(x, 0) == 0` is a prefix test, so long messages need only their beginning in the
    // table.
    EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << got;
    size_t now = net.server->requests().size();
    EXPECT_EQ(now - before, c.requests);
    before = now;
  }

  // The request as sent: the page's header, Accept and the updater's User-Agent.
  CheckOptions o;
  o.headers = {{"x-release-branch", "release"}};
  ASSERT_EQ(outcome(net.updater({"/ok.json"}).check(o)), "0.2.0");
  const SeenRequest last = net.server->requests().back();
  EXPECT_EQ(last.header("accept"), "application/json");
  EXPECT_EQ(last.header("x-release-branch"), "release");
  EXPECT_EQ(last.header("user-agent"), "tovemark-updater/0.1.1-beta.29");

  // The check's time limit covers the whole exchange: a server that never answers is an
  // unreachable endpoint.
  o.timeout_seconds = 1;
  EXPECT_EQ(outcome(net.updater({"/hang.json"}).check(o)),
            "error: Could not fetch a valid release JSON from the remote");
}

// One signed offer is fetched from different paths. Since only `download_url` changes between
// cases, the signature stays the one for `package`, and the empty body fails on it.
TEST(UpdaterOverHttps, DownloadsWithProgressAndRefusesWhatItMust) {
  Loopback net;
  auto updater = net.updater({"/ok.json"});
  auto offered = updater.check({});
  ASSERT_TRUE(offered && *offered) << outcome(offered);
  Update update = **offered;

  struct Case {
    const char* path;
    std::string error;  // empty: the package
    // Unset means that no event at all may be sent, as for an answer refused before its body. An
    // empty body still reports Finished, but no Started before it.
    std::optional<Json> first_event;
  } cases[] = {
      {"/pkg", "", started_event(net.package.size())},
      {"/pkg-nolen", "", started_event(std::nullopt)},
      // A server that compresses when asked: the package comes as stored, at its own length.
      {"/pkg-gzip", "", started_event(net.package.size())},
      {"/redirect", "", started_event(net.package.size())},
      {"/empty", "InvalidSignature", finished_event()},
      {"/missing", "`Download request failed with status: 404 Not Found`", std::nullopt},
      {"/redirect-http", "error following redirect for url", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    update.download_url = net.base + c.path;
    std::vector<Json> events;
    auto bytes = updater.download(update, [&](Json m) { events.push_back(std::move(m)); });
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(bytes->size(), net.package.size());
      // Started, then one Progress per piece adding up to the package, then Finished.
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events.front(), *c.first_event);
      EXPECT_EQ(events.back(), finished_event());
      uint64_t sum = 0;
      // Skips the first and last events, which were compared above. Writing `i + 1 < size` avoids
      // subtracting from an unsigned size.
      for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        sum += events[i]["data"]["chunkLength"].get<uint64_t>();
      }
      EXPECT_EQ(sum, net.package.size());
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().rfind(c.error, 0), 0u) << bytes.error();
      if (c.first_event)
        EXPECT_THAT(events, ::testing::ElementsAre(*c.first_event));
      else
        EXPECT_TRUE(events.empty());
    }
  }
  // The table ends with the redirect to plain http. That redirect is refused, so the last request
  // seen is the one for "/redirect-http" itself.
  const SeenRequest last = net.server->requests().back();
  EXPECT_EQ(last.header("accept-encoding"), "identity");
  EXPECT_EQ(last.header("accept"), "application/octet-stream");
  EXPECT_EQ(last.header("user-agent"), "tovemark-updater");
}

TEST(UpdaterOverHttps, TheTimeLimitCoversTheWholeExchange) {
  Loopback net;
  // Limits far past any wait are kept as such (not wrapped into a short one), up to the
  // largest number a page can send.
  for (uint64_t seconds : {uint64_t(4294968), uint64_t(9223372036854776), UINT64_MAX}) {
    CheckOptions o;
    o.timeout_seconds = seconds;
    EXPECT_EQ(outcome(net.updater({"/slow.json"}).check(o)), "0.2.0") << seconds;
  }

  // Three redirects of 400 ms each fit no limit of one second, though every hop does.
  CheckOptions o;
  o.timeout_seconds = 1;
  auto offered = net.updater({"/ok.json"}).check(o);
  ASSERT_TRUE(offered && *offered) << outcome(offered);
  Update update = **offered;
  update.download_url = net.base + "/slow-hop/3";
  std::vector<Json> events;
  // This updater is new and gets no options, so the one-second limit can reach the download only
  // through `update`.
  auto bytes = net.updater({"/ok.json"}).download(update, [&](Json m) { events.push_back(m); });
  ASSERT_FALSE(bytes);
  // The prefix stops before the hop number, because which hop is under way when the second runs
  // out depends on timing.
  EXPECT_EQ(bytes.error().rfind("error sending request for url (" + net.base + "/slow-hop/", 0), 0u)
      << bytes.error();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tovemark::update
