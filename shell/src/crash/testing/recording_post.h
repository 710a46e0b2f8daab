// An in-process stand-in for the error-tracking endpoint: records each upload, answers
// with scripted replies, and can hold uploads until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "crash/envelope.h"
#include "crash/transport.h"

namespace tovemark::crash::testing {

class RecordingPost {
 public:
  HttpPost post() {
    return [this](const PostRequest& r) -> Result<PostReply> {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      requests_.push_back(r);
      changed_.notify_all();
      if (replies_.empty()) return PostReply{200, {}, std::string("{}")};
      auto reply = std::move(replies_.front());
      replies_.pop_front();
      return reply;
    };
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void reply(Result<PostReply> r) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(r));
  }

  // Waits until `n` uploads have started (entered) or finished (done).
  bool wait_entered(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= n; });
  }
  bool wait_done(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }

  std::vector<PostRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Envelope> envelopes() {
    std::vector<Envelope> out;
    for (const auto& r : requests()) {
      auto e = parse_envelope(r.body);
      if (e) out.push_back(std::move(*e));
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  size_t entered_ = 0;
  std::vector<PostRequest> requests_;
  std::deque<Result<PostReply>> replies_;
};

// Collects diagnostic lines.
class DiagLog {
 public:
  Diagnostic sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) {
    for (const auto& l : lines())
      if (l == text) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tovemark::crash::testing
