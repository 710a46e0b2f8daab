#include "crash/crash_start.h"

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace tovemark::crash {
namespace {

// A companion whose server cannot start answers why and starts no companion of its own: the
// process goes on as the application from there.
TEST(CrashStart, ACompanionWhoseServerCannotStartReturnsTheError) {
  platform::MemoryPlatform platform;
  platform.args = {"/opt/tovemark/tovemark",
                   "--crash-reporter-server=/nonexistent-tovemark/folder/socket"};
  bool released = false;
  auto hold = start_companion(platform, CrashSettings{}, [&] { released = true; });
  EXPECT_FALSE(hold.linked());
  EXPECT_NE(hold.error().find("/nonexistent-tovemark/folder"), std::string::npos) << hold.error();
  EXPECT_FALSE(released);
  EXPECT_TRUE(platform.exit_now_codes.empty());
}

}  // namespace
}  // namespace tovemark::crash
