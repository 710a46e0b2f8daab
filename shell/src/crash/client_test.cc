/*
 * Tests the client against a recording upload function, from DSN parsing to the envelopes and log
 * lines that come out. Fixture builds a client with fixed settings, and its sent_event() flushes
 * before reading, because envelopes go out through the transport thread. Two tests change
 * process-wide environment variables that create() depends on, so they clear them again and must
 * not run beside other tests in one process.
 */
#include "crash/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "crash/testing/recording_post.h"

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;
using testing::DiagLog;
using testing::RecordingPost;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
const std::string kDsn = std::string("http://") + kKey + "@127.0.0.1:9/1234567890123456";

TEST(Dsn, EndpointCredentialsAndTheRedactedForm) {
  struct Case {
    const char* dsn;
    const char* url;
    const char* redacted;
  };
  // The project number is the last path part and anything before it stays in front of /api, so
  // /sub/path/42 gives /sub/path/api/42/envelope/. The redacted form loses the key and the
  // password.
  const Case cases[] = {
      {"https://k1@o1.ingest.example/1234567890123456",
       "https://o1.ingest.example/api/1234567890123456/envelope/",
       "https://o1.ingest.example/1234567890123456"},
      {"http://k1:s3@127.0.0.1:8080/sub/path/42", "http://127.0.0.1:8080/sub/path/api/42/envelope/",
       "http://127.0.0.1:8080/sub/path/42"},
  };
  for (const auto& c : cases) {
    auto d = parse_dsn(c.dsn);
    ASSERT_TRUE(d) << c.dsn;
    EXPECT_EQ(d->envelope_url(), c.url);
    EXPECT_EQ(d->redacted(), c.redacted);
  }
  EXPECT_EQ(parse_dsn("http://k1:s3@h/1")->auth_header("c/1"),
            "Sentry sentry_key=k1, sentry_version=7, sentry_client=c/1, sentry_secret=s3");
  // Each entry breaks a rule of the format: an empty text, no key, another scheme, no project, a
  // project that is not a number, port 0, port 99999 above 65535, no host, a query, a space in the
  // key, no path.
  for (const char* bad : {"", "https://o1.example/1", "ftp://k@h/1", "https://k@h/",
                          "https://k@h/x", "https://k@h:0/1", "https://k@h:99999/1", "https://k@/1",
                          "https://k@h/1?x", "https://k y@h/1", "https://k@h"}) {
    auto d = parse_dsn(bad);
    ASSERT_FALSE(d) << bad;
    EXPECT_EQ(d.error(), "invalid value for DSN");
  }
}

struct Fixture {
  // The recorders are declared before the client and so destroyed after it, which keeps them there
  // for uploads and messages until the client has gone.
  RecordingPost endpoint;
  DiagLog diag;
  std::shared_ptr<Client> client;
  explicit Fixture(std::string dsn = kDsn, std::string environment = "") {
    ClientOptions o;
    o.dsn = std::move(dsn);
    o.release = "tovemark@0.0.0";
    o.environment = std::move(environment);
    o.server_name = "box";
    o.post = endpoint.post();
    o.diag = diag.sink();
    // Dereferenced unchecked, so the DSN given must be empty or valid.
    client = *Client::create(std::move(o));
  }
  Json sent_event(size_t i = 0) {
    EXPECT_TRUE(client->flush(5s));
    auto envelopes = endpoint.envelopes();
    // Null makes the caller's comparisons fail instead of reading past the end.
    if (envelopes.size() <= i) return nullptr;
    return Json::parse(envelopes[i].items.at(0).payload);
  }
};

TEST(Client, PreparesAnEventFromTheSettingsAndTheScope) {
  Fixture f;
  f.client->set_extra("event.process", "crash-reporter");
  f.client->add_breadcrumb({{"message", "first"}});
  // Upper case and dashes are normalised, so the id returned, the one in the event and the one in
  // the envelope must be the same 32 lower-case digits.
  std::string id = f.client->capture_event({{"event_id", "ABCDEF01-2345-4678-9abc-def012345678"},
                                            {"release", "page@1"},
                                            {"extra", {{"own", 1}}}});
  EXPECT_EQ(id,
            "abcdef0123454678"
            "9abcdef012345678");
  Json e = f.sent_event();
  EXPECT_EQ(e["event_id"], id);
  EXPECT_EQ(e["release"], "page@1");  // the event's own is kept
  // Holds only while SENTRY_ENVIRONMENT is unset or says the same, since the fixture passes an
  // empty environment.
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["server_name"], "box");
  EXPECT_EQ(e["platform"], "native");
  EXPECT_EQ(e["sdk"]["name"], kClientName);
  EXPECT_EQ(e["extra"], (Json{{"own", 1}, {"event.process", "crash-reporter"}}));
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["message"], "first");
  for (const char* context : {"os", "runtime", "device"})
    EXPECT_TRUE(e["contexts"].contains(context));
  EXPECT_EQ(e["contexts"]["device"]["arch"], "x86_64");
  // The module list names this test program, with its build id.
  bool found = false;
  // Depends on the test program's file name containing tovemark_tests and on it being linked with
  // a build id, without which neither id is written.
  for (const auto& image : e["debug_meta"]["images"])
    if (image["code_file"].get<std::string>().find("tovemark_tests") != std::string::npos)
      found = image.contains("code_id") && image.contains("debug_id");
  EXPECT_TRUE(found) << e["debug_meta"].dump();
  EXPECT_EQ(f.endpoint.envelopes()[0].event_id, id);

  // A nil id gets a new one.
  std::string fresh = f.client->capture_event({{"event_id", std::string(32, '0')}});
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, std::string(32, '0'));
  EXPECT_EQ(fresh[12], '4');
}

TEST(Client, KeepsTheLastHundredBreadcrumbsForAFatalError) {
  Fixture f;
  // Messages 0 to 49 are pushed out by the limit of 100, which leaves 50 to 149.
  for (int i = 0; i < 150; ++i) f.client->add_breadcrumb({{"message", std::to_string(i)}});
  EXPECT_EQ(f.client->scope().breadcrumbs.size(), 100u);
  f.client->capture_fatal("worker failed");
  Json e = f.sent_event();
  const Json& crumbs = e["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "50");
  EXPECT_EQ(crumbs.back()["message"], "149");
  EXPECT_EQ(e["level"], "fatal");
  const Json& ex = e["exception"]["values"][0];
  EXPECT_EQ(ex["type"], "panic");
  EXPECT_EQ(ex["value"], "worker failed");
  EXPECT_EQ(ex["mechanism"], (Json{{"type", "panic"}, {"handled", false}}));
  EXPECT_FALSE(ex["stacktrace"]["frames"].empty());
}

TEST(Client, EnvironmentComesFromSentryEnvironment) {
  ::unsetenv("SENTRY_ENVIRONMENT");
  EXPECT_EQ(Fixture().client->environment(), "production");
  ::setenv("SENTRY_ENVIRONMENT", "staging", 1);
  EXPECT_EQ(Fixture().client->environment(), "staging");
  ::setenv("SENTRY_ENVIRONMENT", "bad\xff", 1);
  EXPECT_EQ(Fixture().client->environment(), "production");
  ::unsetenv("SENTRY_ENVIRONMENT");
}

TEST(Client, NeitherTheKeyNorATokenReachesStandardErrorOrTheReport) {
  const std::string token = "ntn_4hG7fQ2pL9xZ";
  RecordingPost endpoint;
  // The first upload succeeds and the second fails, so the log gets a failure line to search as
  // well.
  endpoint.reply(PostReply{200, {}, std::string("{\"id\":\"1\"}")});
  endpoint.reply(Result<PostReply>(Error{"error sending request for url (http://127.0.0.1:9/)"}));
  ::testing::internal::CaptureStderr();
  {
    ClientOptions o;
    // No diag is set, so the messages take the default path to standard error, where they are
    // captured.
    o.dsn = kDsn;
    o.post = endpoint.post();
    auto client = *Client::create(std::move(o));
    client->add_secret(token);
    client->add_breadcrumb({{"message", "opened tovemark://auth?code=" + token}});
    client->capture_event({{"message", "sign-in failed with " + token},
                           {"request", {{"headers", {{"authorization", "Bearer " + token}}}}}});
    client->capture_event({{"message", "again"}});
    // Gives both queued uploads time to finish, so their messages are written before the captured
    // text is read.
    client->close();
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("[sentry] enabled sentry client for DSN http://127.0.0.1:9/1234567890123456\n"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("[sentry] Failed to send envelope: "), std::string::npos);
  EXPECT_EQ(err.find(kKey), std::string::npos) << err;
  EXPECT_EQ(err.find(token), std::string::npos) << err;
  auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body.find(token), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[0].body.find("[Filtered]"), std::string::npos);
}

TEST(Client, WithoutADsnNothingIsSent) {
  // The post function is still given, so the empty DSN alone disables the client.
  Fixture f("");
  EXPECT_FALSE(f.client->enabled());
  EXPECT_EQ(f.client->capture_event({{"message", "x"}}), "");
  EXPECT_TRUE(f.client->flush(10ms));
  EXPECT_TRUE(f.endpoint.requests().empty());
  EXPECT_EQ(f.diag.lines(),
            (std::vector<std::string>{
                "initialized disabled sentry client due to disabled or invalid DSN"}));
  ClientOptions bad;
  bad.dsn = "https://not a dsn";
  bad.post = f.endpoint.post();
  auto c = Client::create(std::move(bad));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "invalid value for DSN");
}

TEST(Client, ProxiesFromTheEnvironment) {
  for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) ::unsetenv(v);
  DiagLog diag;
  EXPECT_EQ(proxy_from_environment("https", diag.sink()), std::nullopt);
  ::setenv("http_proxy", "http://127.0.0.1:3128", 1);
  EXPECT_EQ(proxy_from_environment("http", diag.sink()), "http://127.0.0.1:3128");
  EXPECT_EQ(proxy_from_environment("https", diag.sink()), "http://127.0.0.1:3128");
  ::setenv("HTTPS_PROXY", "gopher://x", 1);
  // A set but unusable HTTPS_PROXY gives no proxy at all; it does not fall back to http_proxy.
  EXPECT_EQ(proxy_from_environment("https", diag.sink()), std::nullopt);
  // The single line also shows that the earlier lookups, with no proxy or a usable one, reported
  // nothing.
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{"invalid proxy: unsupported proxy scheme"}));
  for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) ::unsetenv(v);
}

}  // namespace
}  // namespace tovemark::crash
