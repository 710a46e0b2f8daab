/*
 * Starts real programs through posix_spawn_detached and checks the working folder and the two
 * failures a caller can see, a missing program and a missing folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix.h"

namespace tovemark::platform {
namespace {

namespace fs = std::filesystem;

TEST(Spawn, StartsDetachedInItsFolderAndReportsProgramsThatCannotRun) {
  fs::path dir = fs::temp_directory_path() / "tovemark-spawn-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Written aside and renamed: once the file is there, it is whole.
  ASSERT_TRUE(posix_spawn_detached("/bin/sh", {"-c", "pwd > out.tmp && mv out.tmp out.txt"}, dir));
  // The spawn returns once the shell is running, not when it is done, so the test polls for up to
  // 500 × 10 ms, five seconds.
  for (int i = 0; i < 500 && !fs::exists(dir / "out.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string line;
  std::getline(std::ifstream(dir / "out.txt") >> std::ws, line);
  EXPECT_EQ(fs::path(line), dir);
  auto missing = posix_spawn_detached(dir / "no-such-program", {}, {});
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // The program exists, so the failure comes from chdir in the grandchild, before exec.
  EXPECT_FALSE(posix_spawn_detached("/bin/true", {}, dir / "no-such-folder"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovemark::platform
