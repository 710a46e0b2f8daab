// One page call as a command handler sees it, and its one answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "platform/platform.h"

namespace tovemark {

using Bytes = std::vector<std::uint8_t>;
using Headers = platform::Headers;

// Arguments of a call: a JSON value, or raw bytes for commands that take a byte body.
using Body = std::variant<Json, Bytes>;

// Exactly one of: success with JSON, success with raw bytes, error with a JSON value (every
// error the shell makes is a JSON string), or "the handler answers later itself".
struct Answer {
  enum class Kind { kJson, kBytes, kError, kLater };
  Kind kind = Kind::kJson;
  Json json;    // kJson and kError
  Bytes bytes;  // kBytes
  // kJson: the value as the page receives it, when the order of its members is part of the
  // answer (`json` keeps members sorted); empty: `json` written as it stands.
  std::string text;

  static Answer ok(Json value = nullptr) { return {Kind::kJson, std::move(value), {}, {}}; }
  // A record whose members reach the page in the order they were added.
  static Answer ok_in_order(const nlohmann::ordered_json& value) {
    return {Kind::kJson,
            Json(value),
            {},
            value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  static Answer raw(Bytes value) { return {Kind::kBytes, nullptr, std::move(value), {}}; }
  static Answer error(std::string text) { return {Kind::kError, Json(std::move(text)), {}, {}}; }
  static Answer error_value(Json value) { return {Kind::kError, std::move(value), {}, {}}; }
  // The handler keeps the responder and answers through it later, exactly once.
  static Answer later() { return {Kind::kLater, nullptr, {}, {}}; }

  bool is_error() const { return kind == Kind::kError; }
  // The JSON text of a kJson or kError answer (throws on text that is not valid UTF-8).
  std::string written() const { return text.empty() ? json.dump() : text; }
};

// Answers a call at most once, from any thread; later answers are ignored. Copies share the
// call. A responder dropped without an answer sends nothing.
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
  bool resolve(Json value = nullptr) const { return respond(Answer::ok(std::move(value))); }
  bool reject(std::string text) const { return respond(Answer::error(std::move(text))); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> done{false};
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// One call of a command, as its handler gets it.
struct Invoke {
  std::string webview;  // label of the calling web view
  std::string window;   // label of its window
  std::string command;  // a service command's part after "|"; else the full name
  Body body = Json::object();
  Headers headers;
  // The access-list entries that allowed the call, one per grant; a service reads its
  // command scope from them:
  //   {"local": true, "windows": ["main"], "webviews": [],
  //    "scope": {"id": 1, "allow": [{"path": "$APPDATA/**"}], "deny": []}}  // "scope" if set
  // Shared between the calls that the same entries allowed; null when none did.
  std::shared_ptr<const std::vector<Json>> access;
  Responder responder;

  const std::vector<Json>& access_list() const {
    static const std::vector<Json> none;
    return access ? *access : none;
  }

  const Json* json() const { return std::get_if<Json>(&body); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body); }
};

}  // namespace tovemark
