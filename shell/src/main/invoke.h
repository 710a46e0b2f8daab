// One page call as a command handler sees it, and the way it is answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "main/json.h"
#include "platform/platform.h"

namespace tovemark {

// Arguments: a JSON value, or raw bytes for the commands that take a byte body.
using InvokeBody = std::variant<Json, std::vector<uint8_t>>;

struct InvokeMessage {
  std::string webview_label;  // the calling web view
  std::string window_label;   // its window
  std::string full_command;   // as sent: "show_main_window", "plugin:window|minimize"
  std::string command;        // a service command's part after "|"; else the full name
  InvokeBody body = Json::object();
  platform::Headers headers;
  std::string url;            // the caller's origin or page URL
  // The access-list entries that allowed the call (their shape is set by the bridge);
  // a service reads its command scope from them.
  std::vector<Json> access;
};

// Exactly one of: success with JSON, success with raw bytes, error with JSON (every
// error the shell makes is a JSON string).
struct InvokeResponse {
  enum class Kind { Ok, OkBytes, Error };
  Kind kind = Kind::Ok;
  Json value;                  // Ok and Error
  std::vector<uint8_t> bytes;  // OkBytes

  static InvokeResponse ok(Json v) { return {Kind::Ok, std::move(v), {}}; }
  static InvokeResponse ok_bytes(std::vector<uint8_t> b) { return {Kind::OkBytes, {}, std::move(b)}; }
  static InvokeResponse error(Json v) { return {Kind::Error, std::move(v), {}}; }
};

// Answers one call. Thread-safe; only the first answer counts. A responder dropped
// without an answer sends nothing.
class Responder {
 public:
  explicit Responder(std::function<void(InvokeResponse)> send) : send_(std::move(send)) {}

  void respond(InvokeResponse r) {
    if (answered_.exchange(true)) return;
    if (send_) send_(std::move(r));
  }
  void resolve(Json v) { respond(InvokeResponse::ok(std::move(v))); }
  void resolve_bytes(std::vector<uint8_t> b) { respond(InvokeResponse::ok_bytes(std::move(b))); }
  void reject(std::string message) { respond(InvokeResponse::error(Json(std::move(message)))); }
  bool answered() const { return answered_; }

 private:
  std::function<void(InvokeResponse)> send_;
  std::atomic<bool> answered_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

}  // namespace tovemark
