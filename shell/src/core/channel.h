// A stream of messages from a command back to the page (a page argument "__CHANNEL__:<id>";
// the bridge makes them: bridge/args.h channel_arg).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/invoke.h"

namespace tovemark {

class Channel {
 public:
  using Sink = std::function<void(Body message)>;
  Channel() = default;
  Channel(std::uint32_t id, Sink sink) : state_(std::make_shared<State>(id, std::move(sink))) {}

  std::uint32_t id() const { return state_ ? state_->id : 0; }
  explicit operator bool() const { return state_ != nullptr; }
  // Thread-safe; messages reach the page's handler in the order sent.
  void send(Json message) const { send_body(std::move(message)); }
  void send(Bytes message) const { send_body(std::move(message)); }

 private:
  struct State {
    State(std::uint32_t i, Sink s) : id(i), sink(std::move(s)) {}
    std::uint32_t id;
    Sink sink;
  };
  void send_body(Body body) const {
    if (state_ && state_->sink) state_->sink(std::move(body));
  }
  std::shared_ptr<State> state_;
};

}  // namespace tovemark
