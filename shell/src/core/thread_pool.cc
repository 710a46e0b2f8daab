/*
 * Runs queued tasks on threads that are started on demand and kept for reuse. One mutex guards the
 * queue, the counters and the stop flag; submit wakes a worker through cv_, and workers report
 * each finished task through finished_. Once stopping_ is set, new tasks are dropped, but workers
 * leave only when the queue is empty.
 */
#include "core/thread_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/process.h"

namespace tovemark {

ThreadPool::ThreadPool(unsigned threads)
    : max_(threads ? threads : std::max(2u, std::thread::hardware_concurrency())) {}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    // Every queued task has a worker: an idle one, or a new one while there is room.
    if (tasks_.size() > idle_ && workers_.size() < max_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // With at least one worker alive the task can stay queued for it. With none, nothing would
        // run it, so it is taken back and the caller gets the exception.
        if (workers_.empty()) {
          tasks_.pop_back();
          throw;
        }
      }
    }
  }
  cv_.notify_one();
}

void ThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  // Joins without holding the mutex, because workers need it to take the remaining tasks and
  // finish. A worker that calls this itself is detached, as a thread cannot join itself.
  for (auto& w : workers_)
    if (w.joinable() && w.get_id() != std::this_thread::get_id())
      w.join();
    else if (w.joinable())
      w.detach();
  workers_.clear();
}

bool ThreadPool::finish_within(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    // The wait releases the mutex, so workers keep draining the queue meanwhile.
    if (!finished_.wait_for(lock, wait, [&] { return tasks_.empty() && running_ == 0; }))
      return false;
  }
  shutdown();
  return true;
}

size_t ThreadPool::started() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

size_t ThreadPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void ThreadPool::work() {
  platform::begin_thread("tovemark-worker");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      --idle_;
      // An empty queue here means the pool is stopping; otherwise the wait would not have ended.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
    }
    // Runs unlocked, so tasks may submit others. An exception escaping a task would end the
    // process through std::terminate.
    task();
    task = nullptr;  // what it holds goes with it, before the pool counts it finished
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    finished_.notify_all();
  }
}

}  // namespace tovemark
