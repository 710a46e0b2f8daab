// One page call as the dispatcher and the command handlers see it, and its one answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/acl.h"

namespace tovemark::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; the first match wins.
const std::string* find_header(const Headers& headers, std::string_view name);

// Arguments of a call: a JSON value, or raw bytes for commands that take a byte body.
using Body = std::variant<Json, Bytes>;

// Exactly one of: success with JSON, success with raw bytes, error with a JSON value.
struct Answer {
  enum class Kind { kJson, kBytes, kError, kLater };
  Kind kind = Kind::kJson;
  Json json;    // kJson and kError
  Bytes bytes;  // kBytes

  static Answer ok(Json value = nullptr) { return {Kind::kJson, std::move(value), {}}; }
  static Answer raw(Bytes value) { return {Kind::kBytes, nullptr, std::move(value)}; }
  static Answer error(std::string text) { return {Kind::kError, Json(std::move(text)), {}}; }
  static Answer error_value(Json value) { return {Kind::kError, std::move(value), {}}; }
  // The handler keeps the responder and answers later itself.
  static Answer later() { return {Kind::kLater, nullptr, {}}; }

  bool is_error() const { return kind == Kind::kError; }
};

// Answers a call at most once, from any thread; later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // Returns false when the call was already answered.
  bool respond(Answer answer) const {
    if (!state_ || state_->done.exchange(true)) return false;
    Sink sink = std::move(state_->sink);
    if (sink) sink(std::move(answer));
    return true;
  }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> done{false};
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// Where a call comes from: the app origin (local) or anything else (remote, with its URL).
struct Origin {
  bool local = false;
  std::string url;
};

// A call as a transport hands it to the dispatcher.
struct InvokeRequest {
  std::string command;  // full name, "plugin:" and the service included
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string url;  // caller's origin (scheme) or the page's URL (posted message)
  Body body = Json::object();
  Headers headers;
  std::string invoke_key;
};

class Bridge;

// What a command handler is given.
struct Invoke {
  Bridge* bridge = nullptr;
  std::string webview;  // label of the calling web view
  std::string window;   // label of its window
  std::string command;  // for a service command only the part after "|"
  Body body = Json::object();
  Headers headers;
  std::vector<Grant> acl;  // the grants that allowed the call
  Responder responder;

  const Json* json() const { return std::get_if<Json>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
};

}  // namespace tovemark::bridge
