/*
 * Drives a Transport against a recording endpoint, a log and a clock that moves only when a test
 * moves it. Each test scripts replies or holds the upload, sends envelopes and flushes, so that
 * the thread has finished before requests and log lines are compared. The cases cover the outcome
 * of an upload, the full queue, a hanging upload and the rate limits taken from replies.
 */
#include "crash/transport_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "crash/testing/recording_post.h"

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;
using testing::DiagLog;
using testing::RecordingPost;

// The first item keeps its default kind; the optional second one is an attachment, for limits that
// hit only one of them.
Envelope event_envelope(bool with_dump = false) {
  Envelope e;
  e.event_id = std::string(32, 'b');
  e.items.resize(1);
  e.items[0].payload = "{}";
  if (with_dump) {
    EnvelopeItem dump;
    dump.kind = ItemKind::kAttachment;
    dump.filename = "x.dmp";
    dump.payload = "MDMP";
    e.items.push_back(dump);
  }
  return e;
}

// `transport` is declared last because its thread uses the members above from the moment it is
// constructed.
struct Fixture {
  RecordingPost endpoint;
  DiagLog diag;
  // Atomic, as the test writes it while the sending thread may read the clock.
  std::atomic<long> offset_ms{0};
  Transport transport{"http://127.0.0.1:9/api/1/envelope/", "Sentry sentry_key=k", endpoint.post(),
                      diag.sink(), [this] {
                        return RateLimits::Clock::time_point(
                            std::chrono::milliseconds(1'800'000'000'000 + offset_ms.load()));
                      }};
  // The sending thread uses the endpoint, log and clock: it must end before they do.
  ~Fixture() {
    endpoint.release();
    transport.shutdown(std::chrono::seconds(10));
  }
};

TEST(Transport, PostsEachEnvelopeWithTheAuthHeaderAndShowsTheAnswer) {
  Fixture f;
  f.endpoint.reply(PostReply{200, {}, std::string("{\"id\":\"x\"}")});
  f.endpoint.reply(PostReply{200, {}, Result<std::string>(Error{"connection reset"})});
  f.endpoint.reply(Result<PostReply>(Error{"error sending request"}));
  // True only says that the envelope was queued; how the upload went shows in the log.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.transport.send(event_envelope()));
  ASSERT_TRUE(f.transport.flush(5s));
  auto requests = f.endpoint.requests();
  // The endpoint records a request before it answers, so the failed upload counts as well.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].url, "http://127.0.0.1:9/api/1/envelope/");
  EXPECT_EQ(requests[0].body, event_envelope().serialize());
  EXPECT_NE(std::find(requests[0].headers.begin(), requests[0].headers.end(),
                      std::pair<std::string, std::string>{"X-Sentry-Auth", "Sentry sentry_key=k"}),
            requests[0].headers.end());
  EXPECT_EQ(f.diag.lines(),
            (std::vector<std::string>{"Get response: `{\"id\":\"x\"}`",
                                      "Failed to read sentry response: connection reset",
                                      "Failed to send envelope: error sending request"}));
}

TEST(Transport, TheThirtyFirstEnvelopeAgainstAStalledEndpointIsDropped) {
  Fixture f;
  f.endpoint.hold();
  ASSERT_TRUE(f.transport.send(event_envelope()));
  // Without this wait the first envelope might still occupy one of the 30 places, and the last
  // send of the loop would fail.
  ASSERT_TRUE(f.endpoint.wait_entered(1));  // the thread is stuck in the first upload
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(f.transport.send(event_envelope())) << i;
  EXPECT_FALSE(f.transport.send(event_envelope()));
  EXPECT_TRUE(f.diag.contains("envelope dropped: sending on a full channel"));
  // The queue is full, so the time goes into waiting for room and no ticket is queued.
  EXPECT_FALSE(f.transport.flush(50ms));  // bounded even when nothing moves
  f.endpoint.release();
  ASSERT_TRUE(f.transport.flush(10s));
  // One held upload plus 30 queued; the refused envelope is not among them.
  EXPECT_EQ(f.endpoint.requests().size(), 31u);
  EXPECT_TRUE(f.transport.shutdown(2s));
  EXPECT_FALSE(f.transport.send(event_envelope()));
  EXPECT_TRUE(f.diag.contains("envelope dropped: sending on a closed channel"));
}

TEST(Transport, ShutdownIsBoundedWhenTheUploadHangs) {
  Fixture f;
  f.endpoint.hold();
  f.transport.send(event_envelope());
  ASSERT_TRUE(f.endpoint.wait_entered(1));
  auto start = std::chrono::steady_clock::now();
  // The flush uses up the 200 ms. The shutdown task still fits into the queue, but the thread is
  // stuck before it and gets detached.
  EXPECT_FALSE(f.transport.shutdown(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  f.endpoint.release();
  // The released thread still reports to the fixture's log and clock: wait until it has
  // ended before they go out of scope.
  f.transport.shutdown(10s);
}

// The first envelope fetches the scripted reply, the clock moves on, and the fate of the second
// shows which limit was set.
TEST(Transport, AnswersSetTheRateLimits) {
  struct Case {
    const char* name;
    PostReply reply;
    // Added to the clock together with a further 500 ms.
    long check_after_ms;
    bool with_dump;
    std::string diag;       // the line for the envelope sent then
    size_t items_sent = 0;  // items of that envelope that reached the endpoint
  };
  // An error limit also stops the attachment sent with the event, while an attachment limit lets
  // the event through alone.
  const Case cases[] = {
      {"category with scope",
       {200, {{"X-Sentry-Rate-Limits", "60:error:organization"}}, std::string()},
       1000,
       true,
       "Envelope was discarded due to per-item rate limits"},
      {"empty category list",
       {200, {{"x-sentry-rate-limits", "2.5::organization"}}, std::string()},
       0,
       false,
       "Skipping event send because we're disabled due to rate limits for 2s"},
      {"attachments only",
       {200, {{"x-sentry-rate-limits", "60:attachment:org"}}, std::string()},
       0,
       true,
       "Get response: `{}`",
       1},
      {"Retry-After",
       {503, {{"Retry-After", "120"}}, std::string()},
       118000,
       false,
       "Skipping event send because we're disabled due to rate limits for 1s"},
      {"Retry-After elapsed",
       {503, {{"Retry-After", "120"}}, std::string()},
       120000,
       false,
       "Get response: `{}`",
       1},
      {"bare 429",
       {429, {}, std::string()},
       58000,
       false,
       "Skipping event send because we're disabled due to rate limits for 1s"},
      {"header wins over Retry-After",
       {429, {{"x-sentry-rate-limits", "5:session:org"}, {"Retry-After", "100"}}, std::string()},
       0,
       false,
       "Get response: `{}`",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.endpoint.reply(c.reply);
    f.transport.send(event_envelope());
    ASSERT_TRUE(f.transport.flush(5s));
    // The half second keeps the checks off exact boundaries. Retry-After 120 checked at 118.5 s
    // leaves 1.5 s, logged as "1s"; at 120.5 s it has run out. The bare 429 at 58.5 s fits a limit
    // of about 60 s.
    f.offset_ms += c.check_after_ms + 500;
    f.transport.send(event_envelope(c.with_dump));
    ASSERT_TRUE(f.transport.flush(5s));
    EXPECT_EQ(f.diag.lines().back(), c.diag);
    auto sent = f.endpoint.envelopes();
    // The first envelope is always sent; the second only where items are expected.
    ASSERT_EQ(sent.size(), c.items_sent ? 2u : 1u);
    if (c.items_sent) {
      EXPECT_EQ(sent[1].items.size(), c.items_sent);
    }
  }
}

}  // namespace
}  // namespace tovemark::crash
