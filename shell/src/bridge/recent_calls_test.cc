#include "bridge/recent_calls.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovemark::bridge
