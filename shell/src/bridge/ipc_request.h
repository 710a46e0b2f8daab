// The two transports of page calls: requests of the "ipc" scheme and posted messages.
#pragma once

#include <memory>

#include <optional>
#include <string>
#include <variant>

#include "bridge/invoke.h"

namespace tovemark::bridge {

// A request of one of our custom schemes, as the platform hands it over.
struct SchemeRequest {
  std::string method;
  std::string uri;  // full URI; may keep its "#fragment"
  Headers headers;
  Bytes body;
  bool body_over_limit = false;  // longer than kMaxIpcBody; `body` is empty
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // in order; Content-Type included
  Bytes body;
  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Bodies of the "ipc" scheme above this size are refused unread.
inline constexpr size_t kMaxIpcBody = size_t(64) << 20;
// Bodies from this size are parsed on the worker pool.
inline constexpr size_t kWorkerParseFrom = size_t(256) << 10;

// What the bridge makes of a request before its body is read.
struct IpcHead;
struct IpcScreening {
  enum class Kind { kReadBody, kAnswer, kDrop };
  Kind kind = Kind::kReadBody;
  SchemeResponse answer;  // kAnswer
  // kReadBody: what was read of the head (its headers not copied), for handle_ipc_request.
  std::shared_ptr<IpcHead> head;
};

// Parses a POST of the "ipc" scheme into a call; the error is the failure text.
std::variant<InvokeRequest, std::string> parse_ipc_request(const SchemeRequest& request);

// The same in two steps, so that the key is checked before the body is read: the head
// (everything but the body; `request.body` is not looked at) ...
// The content type of raw bytes, both ways; a call's other bodies are JSON.
inline constexpr std::string_view kRawBodyType = "application/octet-stream";
struct IpcHead {
  InvokeRequest call;  // the body not yet set
  std::string content_type;
  // Raw bytes, handed on as they are; any other body is read as JSON.
  bool raw_body() const { return content_type == kRawBodyType; }
};
std::variant<IpcHead, std::string> parse_ipc_head(const SchemeRequest& request);
// The same, leaving `call.headers` empty for the caller to fill.
std::variant<IpcHead, std::string> parse_ipc_head_only(std::string_view uri,
                                                       const Headers& headers);
// ... and the body by its content type, into `call.body`; the error text, if any.
std::optional<std::string> parse_ipc_body(const std::string& content_type, Bytes body,
                                          InvokeRequest& call);

// Plain-text answers of the scheme (method refused, parse failure, no web view).
SchemeResponse ipc_text_response(int status, std::string_view text);
// OPTIONS.
SchemeResponse ipc_options_response();
// The answer of a dispatched call.
SchemeResponse ipc_answer_response(Answer answer);

// Reads a posted message; `page_url` becomes the call's url. The error is the reader's text.
std::variant<InvokeRequest, std::string> parse_posted_message(std::string_view text,
                                                              const std::string& page_url);
// The two readers it tries: the form the bridge script writes ({"cmd", "callback", "error",
// "payload", key member} in this order, without blanks, escapes or options), nothing for any
// other text; and the full reader of any record. A text the first reads, the second reads
// the same.
std::optional<InvokeRequest> read_bridge_form_message(std::string_view text,
                                                      const std::string& page_url);
std::variant<InvokeRequest, std::string> read_posted_record(std::string_view text,
                                                            const std::string& page_url);

// The scripts that hand a value (its JSON text) to the page function of callback `id`, or warn
// when it is gone. The call is a plain call of the bridge's answer function with one JSON
// argument, which the web view runs without compiling it; the fallback is evaluated only when
// the call failed, and does the same where the page has no such function (window["_" + id])
// and nothing where it has.
std::string answer_call_script(std::uint32_t id, const std::string& json);
std::string answer_fallback_script(std::uint32_t id, const std::string& json);
// The JSON text of an answer value, nothing when it cannot be written as JSON.
std::optional<std::string> answer_json(const Json& value);

struct CallbackScripts {
  std::string call;
  std::string fallback;
};
// Both scripts for `value`; nothing when it cannot be written as JSON.
std::optional<CallbackScripts> callback_scripts(std::uint32_t id, const Json& value);

// Script that writes `text` to the page's console as an error.
std::string console_error_script(std::string_view text);

// `value` as a JavaScript string literal (JSON string).
std::string js_string(std::string_view value);

}  // namespace tovemark::bridge
