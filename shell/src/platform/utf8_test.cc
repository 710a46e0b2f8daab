#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovemark::platform {
namespace {

// Repair replaces each maximal invalid prefix with one U+FFFD; the first bad step is
// what the HTTP service reports in its decoding error.
TEST(Utf8, RepairAndFirstBadStepFollowTheMaximalPrefixRule) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, lossy;
    size_t bad_at, bad_length;  // bad_at == npos: valid
    bool truncated;
  };
  const size_t ok = std::string::npos;
  for (const auto& c : std::vector<Case>{
           {"plain", "plain", ok, 0, false},
           {"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80", ok, 0, false},
           {"\xc0\xaf", R + R, 0, 1, false},                  // overlong
           {"\xe0\x80\x80", R + R + R, 0, 1, false},          // overlong three-byte
           {"\xed\xa0\x80", R + R + R, 0, 1, false},          // surrogate
           {"ab\xf0\x9f\x98", "ab" + R, 2, 3, true},          // cut short at the end
           {"\xf0\x9f\x41", R + "A", 0, 2, false},            // broken in the middle
           {"\xf4\x90\x80\x80", R + R + R + R, 0, 1, false},  // past U+10FFFF
           {"a\x80z", "a" + R + "z", 1, 1, false},            // lone continuation
           {"\xff", R, 0, 1, false},
       }) {
    SCOPED_TRACE(c.lossy);
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    EXPECT_EQ(utf8_valid(c.in), c.bad_at == ok);
    size_t i = 0;
    while (i < c.in.size() && utf8_step(c.in, i).valid) i += utf8_step(c.in, i).length;
    if (c.bad_at == ok) continue;
    ASSERT_EQ(i, c.bad_at);
    auto step = utf8_step(c.in, i);
    EXPECT_EQ(step.length, c.bad_length);
    EXPECT_EQ(step.truncated, c.truncated);
  }
}

}  // namespace
}  // namespace tovemark::platform
