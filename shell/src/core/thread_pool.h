// A fixed pool of worker threads for the asynchronous commands.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovemark {

class ThreadPool {
 public:
  // 0 threads: one per core (at least 2).
  explicit ThreadPool(unsigned threads = 0);
  // Finishes the queued tasks, then joins the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. Tasks submitted after shutdown began are dropped.
  void submit(std::function<void()> task);
  void shutdown();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace tovemark
