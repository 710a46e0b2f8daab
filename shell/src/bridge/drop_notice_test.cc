/*
 * Checks the exact line for hostile and overlong command names, and the burst, refill and
 * held-back count against a clock the test moves by hand.
 */
#include "bridge/drop_notice.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovemark::bridge {
namespace {

TEST(DropNotice, PageTextIsEscapedAndCut) {
  struct Case {
    std::string command;
    std::string shown;
  } cases[] = {
      {"plugin:app|name", R"("plugin:app|name")"},
      {"x\ntovemark: fatal error at a.cc:1: forged",
       R"("x\ntovemark: fatal error at a.cc:1: forged")"},
      {"\x1b[2J\x1b]0;title\x07", R"("\u001b[2J\u001b]0;title\u0007")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"bad \xff utf-8", R"("bad \ufffd utf-8")"},
      {std::string(5 << 20, 'a'), "\"" + std::string(64, 'a') + "\"... (5242880 bytes)"},
      // A cut through a two-byte character leaves no broken sequence.
      {std::string(63, 'a') + "\xc3\xa9", "\"" + std::string(63, 'a') + "\\ufffd\"... (65 bytes)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // A new notice for each case starts with a full bucket, so no case is held back by those
    // before it.
    DropNotice notice([&](const std::string& l) { lines.push_back(l); });
    notice.dropped(c.command);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "dropped a call of " + c.shown + " with a wrong invoke key");
    // Covers the whole line, so a raw newline, escape or non-ASCII byte anywhere in it fails the
    // test.
    for (unsigned char ch : lines[0]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << lines[0];
  }
}

TEST(DropNotice, LinesAreRateLimitedAndTheHeldBackOnesCounted) {
  std::vector<std::string> lines;
  DropNotice::Clock::time_point now{};
  DropNotice notice([&](const std::string& l) { lines.push_back(l); }, [&] { return now; });
  for (int i = 0; i < 1000; ++i) notice.dropped("c");
  EXPECT_EQ(lines.size(), size_t(DropNotice::kBurst));
  now += DropNotice::kRefill;
  notice.dropped("c");
  ASSERT_EQ(lines.size(), size_t(DropNotice::kBurst) + 1);
  // The 1000 calls at one instant wrote 10 lines and held back 990. One kRefill later there is
  // exactly one token, which pays for this line and leaves none for the next call.
  EXPECT_EQ(lines.back(), R"(dropped a call of "c" with a wrong invoke key (990 more not shown))");
  notice.dropped("c");  // no token yet
  EXPECT_EQ(lines.size(), size_t(DropNotice::kBurst) + 1);
}

}  // namespace
}  // namespace tovemark::bridge
