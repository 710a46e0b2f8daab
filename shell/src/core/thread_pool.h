// A pool of worker threads for the asynchronous commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovemark {

class ThreadPool {
 public:
  // At most `threads` workers (0: one per core, at least 2). A worker starts only when a task
  // finds no idle one, so a pool that never has much to do keeps few threads.
  explicit ThreadPool(unsigned threads = 0);
  // Finishes the queued tasks, then joins the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. Tasks submitted after shutdown began are dropped.
  void submit(std::function<void()> task);
  void shutdown();
  // Takes no new tasks and waits at most `wait` for the queued and running ones to end; then
  // joins the workers and answers true. False when a task still runs (one waiting on the
  // network, say): the workers are left to it, and the pool must outlive them.
  bool finish_within(std::chrono::milliseconds wait);
  // The workers started so far, and those of them waiting for a task.
  size_t started() const;
  size_t idle() const;

 private:
  void work();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  unsigned max_;
  size_t idle_ = 0;     // workers waiting for a task
  size_t running_ = 0;  // tasks a worker has taken and not finished
  std::condition_variable finished_;
  bool stopping_ = false;
};

}  // namespace tovemark
