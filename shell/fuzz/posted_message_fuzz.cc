// The reader of posted messages: any text is read or refused with a text, never a crash;
// a read payload survives writing and reading back unchanged, and the quick reader of the
// bridge's own form reads what the full reader reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/ipc_request.h"
#include "bridge/page_json.h"

using namespace tovemark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = bridge::parse_posted_message(text, "app://localhost/");
  // The quick reader of the bridge's own form agrees with the full reader.
  if (auto quick = bridge::read_bridge_form_message(text, "app://localhost/")) {
    auto full = bridge::read_posted_record(text, "app://localhost/");
    const auto* b = std::get_if<bridge::InvokeRequest>(&full);
    if (!b || quick->command != b->command || quick->callback != b->callback ||
        quick->error != b->error || quick->invoke_key != b->invoke_key ||
        quick->headers != b->headers || quick->body != b->body)
      __builtin_trap();
  }
  if (auto* error = std::get_if<std::string>(&read)) {
    if (error->empty()) __builtin_trap();
    return 0;
  }
  const auto& call = std::get<bridge::InvokeRequest>(read);
  const Json* payload = std::get_if<Json>(&call.body);
  if (!payload) __builtin_trap();
  std::string again = payload->dump(-1, ' ', false, Json::error_handler_t::replace);
  auto back = bridge::read_page_json(again);
  if (!std::holds_alternative<Json>(back)) __builtin_trap();
  // Floats may round; compare what is exact.
  if (again.find_first_of(".eE") == std::string::npos && std::get<Json>(back) != *payload &&
      again.find("\\ufffd") == std::string::npos)
    __builtin_trap();
  return 0;
}
