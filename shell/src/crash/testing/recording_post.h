// An in-process stand-in for the error-tracking endpoint: records each upload, answers
// with scripted replies, and can hold uploads until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "crash/envelope.h"
#include "crash/transport_thread.h"

namespace tovemark::crash::testing {

// Each keeps its state behind a shared pointer that the function it hands out holds too, so
// a sending thread that outlives the test (a transport gives up on a hung upload and
// detaches) never touches freed memory.
class RecordingPost {
 public:
  HttpPost post() {
    return [s = state_](const PostRequest& r) -> Result<PostReply> {
      std::unique_lock lock(s->mutex);
      ++s->entered;
      s->changed.notify_all();
      s->changed.wait(lock, [&] { return !s->held; });
      s->requests.push_back(r);
      s->changed.notify_all();
      if (s->replies.empty()) return PostReply{200, {}, std::string("{}")};
      auto reply = std::move(s->replies.front());
      s->replies.pop_front();
      return reply;
    };
  }

  void hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->held = false;
    state_->changed.notify_all();
  }
  void reply(Result<PostReply> r) {
    std::lock_guard lock(state_->mutex);
    state_->replies.push_back(std::move(r));
  }

  // Waits until `n` uploads have started (entered) or finished (done).
  bool wait_entered(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->entered >= n; });
  }
  bool wait_done(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
  }

  std::vector<PostRequest> requests() {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }
  std::vector<Envelope> envelopes() {
    std::vector<Envelope> out;
    for (const auto& r : requests()) {
      auto e = parse_envelope(r.body);
      if (e) out.push_back(std::move(*e));
    }
    return out;
  }

  // A held upload would keep a detached thread waiting forever.
  ~RecordingPost() { release(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    size_t entered = 0;
    std::vector<PostRequest> requests;
    std::deque<Result<PostReply>> replies;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Collects diagnostic lines.
class DiagLog {
 public:
  Diagnostic sink() {
    return [s = state_](const std::string& line) {
      std::lock_guard lock(s->mutex);
      s->lines.push_back(line);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  bool contains(const std::string& text) {
    for (const auto& l : lines())
      if (l == text) return true;
    return false;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tovemark::crash::testing
