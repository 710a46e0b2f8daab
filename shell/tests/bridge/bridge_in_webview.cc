// The bridge end to end: the real shell, WebKitGTK and the test page under Xvfb.
#include <gtest/gtest.h>

#include "test_shell.h"

namespace tovemark::bridge::testing {
namespace {

// The default options serve the bridge test page, whose report is an array with one object per
// check, holding name, ok and, on failure, error. The assertions go from cause to effect: a start
// that failed leaves no report, and a time-out gives exit code 2 instead of 0.
TEST(BridgeInWebView, PageSuitePasses) {
  auto run = run_test_shell({});
  ASSERT_FALSE(run.outcome.fatal) << *run.outcome.fatal;
  ASSERT_EQ(run.outcome.exit_code, 0) << "the page never reported";
  ASSERT_TRUE(run.report.is_array()) << run.report.dump();
  const char* expected[] = {
      "a reload cuts a call off without a fallback",
      "bridge object is read-only and hides the key",
      "the page is served from the compiled-in table",
      "json round trip",
      "call options carry request headers",
      "raw bytes to the shell",
      "raw bytes from the shell",
      "bridge errors",
      "a call's ids keep clear of the window's callbacks",
      "native event reaches two listeners in one delivery",
      "channel messages arrive in order",
      "a frame of another origin calls no command",
      "an answer script reaches a document without the bridge once",
      "a call the shell received runs once when the page falls back",
      "fallback transport",
  };
  // The sizes must agree before the loop indexes both lists. Names are compared position by
  // position, so a check added to the page needs its name here at the same place.
  ASSERT_EQ(run.report.size(), std::size(expected)) << run.report.dump(2);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Json& r = run.report[i];
    EXPECT_EQ(r.value("name", ""), expected[i]);
    EXPECT_TRUE(r.value("ok", false)) << r.value("name", "") << ": " << r.value("error", "");
  }
}

}  // namespace
}  // namespace tovemark::bridge::testing
