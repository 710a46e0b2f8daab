#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tovemark {
namespace {

// Tasks that hold their worker until released, and count what ran.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int running = 0;
  int ran = 0;

  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(m);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      ++ran;
      cv.notify_all();
    };
  }
  // Waits (at most 10 s) until `pred` holds.
  bool until(const std::function<bool()>& pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

// Waits (at most 10 s) until `n` workers of `pool` wait for a task.
bool until_idle(const ThreadPool& pool, size_t n) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); pool.idle() != n;) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadPool, StartsAWorkerOnlyForATaskThatFindsNoneIdle) {
  ThreadPool pool(3);
  EXPECT_EQ(pool.started(), 0u);

  // One task after another, each once the worker waits again: the one worker is reused.
  Gate serial;
  serial.release();
  for (int i = 1; i <= 3; ++i) {
    pool.submit(serial.task());
    ASSERT_TRUE(serial.until([&] { return serial.ran == i; }));
    ASSERT_TRUE(until_idle(pool, 1));
  }
  EXPECT_EQ(pool.started(), 1u);

  // Tasks that wait together: one worker each, up to the limit; the rest queue for them.
  Gate held;
  for (int i = 0; i < 5; ++i) pool.submit(held.task());
  ASSERT_TRUE(held.until([&] { return held.running == 3; }));
  EXPECT_EQ(pool.started(), 3u);
  held.release();
  ASSERT_TRUE(held.until([&] { return held.ran == 5; }));
  EXPECT_EQ(pool.started(), 3u);
}

TEST(ThreadPool, ShutdownFinishesTheQueuedTasksAndDropsLaterOnes) {
  Gate held;
  ThreadPool pool(1);
  for (int i = 0; i < 3; ++i) pool.submit(held.task());
  ASSERT_TRUE(held.until([&] { return held.running == 1; }));
  held.release();
  pool.shutdown();
  EXPECT_EQ(held.ran, 3);
  pool.submit(held.task());
  EXPECT_EQ(pool.started(), 0u);
  EXPECT_EQ(held.ran, 3);
}

TEST(ThreadPool, FinishWithinWaitsForQuickTasksButNotForOneThatHangs) {
  using namespace std::chrono;
  {
    Gate quick;
    quick.release();
    ThreadPool pool(1);
    for (int i = 0; i < 3; ++i) pool.submit(quick.task());
    EXPECT_TRUE(pool.finish_within(seconds(10)));
    EXPECT_EQ(quick.ran, 3) << "the queued tasks ran before the pool ended";
    EXPECT_EQ(pool.started(), 0u) << "the workers were joined";
  }

  Gate held;
  ThreadPool pool(1);
  for (int i = 0; i < 2; ++i) pool.submit(held.task());
  ASSERT_TRUE(held.until([&] { return held.running == 1; }));
  auto start = steady_clock::now();
  EXPECT_FALSE(pool.finish_within(milliseconds(200)));
  auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(200));
  EXPECT_LT(waited, seconds(5));
  pool.submit(held.task());  // dropped: the pool is ending
  // The worker was left to its task and the one queued behind it.
  held.release();
  ASSERT_TRUE(held.until([&] { return held.ran == 2; }));
  EXPECT_TRUE(pool.finish_within(seconds(10)));
  EXPECT_EQ(held.ran, 2);
}

}  // namespace
}  // namespace tovemark
