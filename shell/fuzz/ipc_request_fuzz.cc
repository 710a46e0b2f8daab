// The request parser of the "ipc" scheme. Input: the URI on the first line, then header
// lines "Name: value" up to an empty line, then the body. Any request parses or fails with
// a text; the two-step parse (head, then body) agrees with the one-step one.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/ipc_request.h"

using namespace tovemark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  bridge::SchemeRequest request;
  request.method = "POST";
  size_t nl = in.find('\n');
  request.uri = std::string(in.substr(0, nl));
  in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  while (!in.empty()) {
    nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(in.begin(), in.end());

  auto whole = bridge::parse_ipc_request(request);
  auto head = bridge::parse_ipc_head(request);
  if (auto* error = std::get_if<std::string>(&head)) {
    if (error->empty() || !std::holds_alternative<std::string>(whole)) __builtin_trap();
    return 0;
  }
  auto& h = std::get<bridge::IpcHead>(head);
  auto body_error = bridge::parse_ipc_body(h.content_type, request.body, h.call);
  if (body_error.has_value() != std::holds_alternative<std::string>(whole)) __builtin_trap();
  if (body_error) return 0;
  const auto& call = std::get<bridge::InvokeRequest>(whole);
  if (call.command != h.call.command || call.callback != h.call.callback ||
      call.invoke_key != h.call.invoke_key)
    __builtin_trap();
  // The command is valid UTF-8 (strict writing throws otherwise).
  (void)Json(call.command).dump();
  if (const Json* body = std::get_if<Json>(&call.body))
    (void)body->dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
