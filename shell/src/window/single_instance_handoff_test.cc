/*
 * Plays a first, a second and a third launch within one process, sharing a lock folder of their
 * own under /tmp. The test thread acts as the main thread by emptying MainQueue by hand, which
 * lets the test see that the second launch waits until the callback has run.
 */
#include "window/single_instance_handoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

namespace tovemark::window {
namespace {

using namespace std::chrono_literals;

// A main thread of our own: the callback must run there, one hand-off at a time.
struct MainQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  void post(std::function<void()> f) {
    std::lock_guard l(m);
    jobs.push_back(std::move(f));
    cv.notify_all();
  }
  bool run_one() {
    std::unique_lock l(m);
    // The time limit makes a hand-off that never arrives return false here instead of blocking
    // forever.
    if (!cv.wait_for(l, 5s, [&] { return !jobs.empty(); })) return false;
    auto f = std::move(jobs.front());
    jobs.pop_front();
    // Unlocked before the job runs, since a job that posts another would lock the same mutex
    // again.
    l.unlock();
    f();
    return true;
  }
};

TEST(SingleInstanceHandoff, DeliversOnTheMainThreadBeforeTheSecondLaunchEnds) {
  // mkdtemp writes the final name into this buffer, so it must be a writable array.
  char tmpl[] = "/tmp/sis-test-XXXXXX";
  std::filesystem::path base = ::mkdtemp(tmpl);
  MainQueue main;
  std::vector<std::pair<std::vector<std::string>, std::string>> got;
  std::thread::id main_id = std::this_thread::get_id(), ran_on;
  {
    SingleInstanceHandoff first(
        [&](std::vector<std::string> args, std::string cwd) {
          ran_on = std::this_thread::get_id();
          got.emplace_back(std::move(args), std::move(cwd));
        },
        [&](std::function<void()> f) { main.post(std::move(f)); });
    ASSERT_EQ(first.initialise("com.plovern.tovemark", {}, base),
              SingleInstanceHandoff::Outcome::kFirst);

    // Null functions will do, as this launch hands over and never receives.
    SingleInstanceHandoff second(nullptr, nullptr);
    auto handed = std::async(std::launch::async, [&] {
      return second.initialise("com.plovern.tovemark",
                               {"/w|d", {"/usr/bin/tovemark", "tovemark://x?code=1"}}, base);
    });
    EXPECT_EQ(handed.wait_for(100ms), std::future_status::timeout);  // main has not run yet
    ASSERT_TRUE(main.run_one());
    ASSERT_EQ(handed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(handed.get(), SingleInstanceHandoff::Outcome::kHandedOff);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, (std::vector<std::string>{"/usr/bin/tovemark", "tovemark://x?code=1"}));
    // The bar in the folder name must arrive as it was sent, not be taken for a separator.
    EXPECT_EQ(got[0].second, "/w|d");
    EXPECT_EQ(ran_on, main_id);
    first.on_exit();
    // Can become first only if on_exit has released the lock, as first itself is still in scope.
    SingleInstanceHandoff third(nullptr, nullptr);
    EXPECT_EQ(third.initialise("com.plovern.tovemark", {}, base),
              SingleInstanceHandoff::Outcome::kFirst);
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tovemark::window
