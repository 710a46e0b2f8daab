#include "bridge/recent_calls.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

namespace tovemark::bridge {
namespace {

TEST(RecentCalls, ACallIsNewOncePerWebView) {
  RecentCalls calls;
  EXPECT_FALSE(calls.seen_before("main", 1, 2));
  EXPECT_TRUE(calls.seen_before("main", 1, 2));
  EXPECT_FALSE(calls.seen_before("main", 2, 1));  // callback and error ids are not swapped
  EXPECT_FALSE(calls.seen_before("other", 1, 2));
  calls.forget("main");
  EXPECT_FALSE(calls.seen_before("main", 1, 2));
  EXPECT_TRUE(calls.seen_before("other", 1, 2));
}

TEST(RecentCalls, OnlyTheNewestAreKept) {
  RecentCalls calls;
  const std::uint32_t n = RecentCalls::kRecentCalls;
  for (std::uint32_t i = 0; i <= n; ++i) ASSERT_FALSE(calls.seen_before("main", i, 0)) << i;
  EXPECT_FALSE(calls.seen_before("main", 0, 0));  // the oldest went out
  EXPECT_TRUE(calls.seen_before("main", n, 0));
  EXPECT_TRUE(calls.seen_before("main", 2, 0));
}

// Against a plain model of the newest calls: ids drawn from a pool a little larger than what
// is kept, so that calls come again both while kept and after they went out, and the
// table's runs are taken apart and shifted back many times.
TEST(RecentCalls, AgreesWithAPlainModelUnderChurn) {
  RecentCalls calls;
  std::set<std::uint64_t> kept;
  std::deque<std::uint64_t> order;
  std::mt19937_64 random(7);
  const std::uint32_t pool = RecentCalls::kRecentCalls + RecentCalls::kRecentCalls / 2;
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t callback = std::uint32_t(random() % pool);
    std::uint32_t error = i % 3 == 0 ? 0xFFFFFFFFu : callback ^ 1;  // the extremes of a key too
    std::uint64_t key = (std::uint64_t(callback) << 32) | error;
    bool expected = kept.count(key) != 0;
    if (!expected) {
      kept.insert(key);
      order.push_back(key);
      if (order.size() > RecentCalls::kRecentCalls) {
        kept.erase(order.front());
        order.pop_front();
      }
    }
    ASSERT_EQ(calls.seen_before("main", callback, error), expected) << "call " << i;
  }
}

}  // namespace
}  // namespace tovemark::bridge
