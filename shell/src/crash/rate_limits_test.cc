/*
 * Feeds header values to RateLimits and checks how long each category stays limited, then how
 * filter() thins out an envelope. Times are counted from the fixed `t0`, so the results do not
 * depend on the clock.
 */
#include "crash/rate_limits.h"

#include <gtest/gtest.h>

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimits::Clock;

// Midnight UTC on a Wednesday; the dates in the Retry-After cases lie 30 s after it.
const Clock::time_point t0 =
    Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 16));

// Milliseconds left at `after` past t0. Nothing means no limit, which keeps it apart from a limit
// of zero length.
std::optional<long> left(const RateLimits& r, Category c, Clock::duration after = 0s) {
  auto d = r.remaining(c, t0 + after);
  if (!d) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(*d).count();
}

TEST(RateLimits, HeaderGroups) {
  struct Case {
    const char* header;
    Category category;
    std::optional<long> ms_left;
  };
  const Case cases[] = {
      {"60:error:organization", Category::kError, 60000},
      {"60:error:organization", Category::kAttachment, std::nullopt},
      {"2.5::organization", Category::kAttachment, 3000},  // empty list: all; rounded up
      {"10:error;attachment:project:quota", Category::kAttachment, 10000},
      {" 10 : error : key , 20:session:org", Category::kSession, 20000},
      {"10:unknown:org", Category::kError, std::nullopt},
      {"10:error", Category::kError, std::nullopt},     // too few parts
      {"x:error:org", Category::kError, std::nullopt},  // unparsable seconds
      {"-5:error:org", Category::kError, std::nullopt},
      {"1:2:3:4:5", Category::kError, std::nullopt},
      {"10:transaction;statsd:org", Category::kStatsd, 10000},
  };
  // A fresh object per case, so that no limit carries over from the one before.
  for (const auto& c : cases) {
    RateLimits r;
    r.update_from_header(c.header, t0);
    EXPECT_EQ(left(r, c.category), c.ms_left) << c.header;
  }
}

TEST(RateLimits, ANewLimitReplacesTheOldOne) {
  RateLimits r;
  r.update_from_header("60:error:org", t0);
  r.update_from_header("5:error:org", t0);
  // The shorter limit came last and counts, although the first would have run for 60 s.
  EXPECT_EQ(left(r, Category::kError), 5000);
}

TEST(RateLimits, RetryAfterAnd429SetTheGlobalLimit) {
  struct Case {
    const char* value;
    long ms;
  };
  // A fraction is rounded up, free text falls back to 60 s, and all three date forms name the same
  // moment.
  for (const Case& c : {Case{"120", 120000}, Case{"1.2", 2000}, Case{"soon", 60000},
                        Case{"Wed, 16 Dec 2026 00:00:30 GMT", 30000},
                        Case{"Wednesday, 16-Dec-26 00:00:30 GMT", 30000},
                        Case{"Wed Dec 16 00:00:30 2026", 30000}}) {
    RateLimits r;
    r.update_from_retry_after(c.value, t0);
    EXPECT_EQ(left(r, Category::kError), c.ms) << c.value;
    // Asking for the global category itself must give the same answer as asking for a single one.
    EXPECT_EQ(left(r, Category::kAll), c.ms) << c.value;
  }
  RateLimits r;
  r.update_from_429(t0);
  EXPECT_EQ(left(r, Category::kSession), 60000);
  // Exactly at the deadline the limit is already over.
  EXPECT_EQ(left(r, Category::kSession, 60s), std::nullopt);
}

TEST(RateLimits, FilterRemovesLimitedItemsAndOrphanedAttachments) {
  Envelope e;
  e.event_id = std::string(32, 'a');
  // The first item keeps its default kind, which the check on the kept item expects to be an
  // event.
  e.items.resize(2);
  e.items[1].kind = ItemKind::kAttachment;

  RateLimits attachments;
  attachments.update_from_header("60:attachment:org", t0);
  // `e` is passed by value, so the same envelope can be filtered again below.
  auto kept = attachments.filter(e, t0);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->items.size(), 1u);
  EXPECT_EQ(kept->items[0].kind, ItemKind::kEvent);

  RateLimits errors;
  errors.update_from_header("60:error:org", t0);
  EXPECT_FALSE(errors.filter(e, t0));  // no event left: its dump goes too
  EXPECT_TRUE(errors.filter(e, t0 + 61s));
}

}  // namespace
}  // namespace tovemark::crash
