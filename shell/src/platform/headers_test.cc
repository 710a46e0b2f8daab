/*
 * Checks that header lookup ignores case, takes the first duplicate and gives nullopt for absent
 * names.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tovemark::platform {
namespace {

TEST(Headers, LookUpWithoutRegardToCase) {
  Headers h{{"Content-Type", "text/plain"}, {"X-A", "1"}, {"x-a", "2"}};
  EXPECT_EQ(header_value(h, "content-type"), "text/plain");
  EXPECT_EQ(header_value(h, "X-a"), "1");  // the first of several
  EXPECT_EQ(header_value(h, "X-B"), std::nullopt);
  // One letter short: a mere prefix must not match.
  EXPECT_EQ(header_value(h, "Content-Typ"), std::nullopt);
}

}  // namespace
}  // namespace tovemark::platform
