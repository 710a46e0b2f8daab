// For tests: page calls as the page in a web view makes them, through the app's command bridge
// (the app origin, the run's invoke key, fresh callback ids). Call on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "bridge/protocol.h"
#include "bridge/shell_bridge.h"
#include "platform/memory.h"

namespace tovemark::bridge::testing {

inline std::uint32_t next_callback_id() {
  static std::atomic<std::uint32_t> next{1};
  return next += 2;
}

// `command` is the full name, "plugin:window|theme".
inline void page_call(ShellBridge& bridge, const std::string& command, Json args,
                      std::function<void(Answer)> done, const std::string& webview = "main") {
  InvokeRequest request;
  request.command = command;
  request.callback = next_callback_id();
  request.error = request.callback + 1;
  request.url = protocol::kAppOrigin;
  request.body = std::move(args);
  request.invoke_key = bridge.core().invoke_key();
  bridge.core().dispatch(webview, std::move(request), Responder(std::move(done)));
}

// The same call as a request of the "ipc" scheme (`path` is the command, percent-encoded).
inline platform::SchemeRequest ipc_request(ShellBridge& bridge, const std::string& path,
                                           const std::string& json_body = "{}") {
  std::uint32_t id = next_callback_id();
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = std::string(protocol::kIpcEndpoint) + path;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", protocol::kAppOrigin},
                     {protocol::kInvokeKeyHeader, bridge.core().invoke_key()},
                     {protocol::kCallbackHeader, std::to_string(id)},
                     {protocol::kErrorHeader, std::to_string(id + 1)}};
  request.body.assign(json_body.begin(), json_body.end());
  return request;
}

// A builder on the shell's bridge and `windows`; the bridge lives as long as the app.
inline std::pair<Builder, ShellBridge*> shell_builder(std::unique_ptr<WindowFactory> windows) {
  auto bridge = std::make_unique<ShellBridge>();
  ShellBridge* raw = bridge.get();
  return {Builder(std::move(bridge), std::move(windows)), raw};
}

// Makes the call and pumps the in-memory platform (whose main thread this is) until the
// answer arrives; an error "(no answer)" when none comes in time.
inline Answer call_and_wait(platform::MemoryPlatform& p, ShellBridge& bridge,
                            const std::string& command, Json args = Json::object(),
                            const std::string& webview = "main") {
  struct State {
    std::mutex lock;
    std::optional<Answer> answer;
  };
  auto state = std::make_shared<State>();
  page_call(
      bridge, command, std::move(args),
      [state, &p](Answer a) {
        {
          std::lock_guard g(state->lock);
          state->answer = std::move(a);
        }
        p.post([] {});  // wakes the pumping main thread
      },
      webview);
  bool answered = p.run_until(
      [&] {
        std::lock_guard g(state->lock);
        return state->answer.has_value();
      },
      std::chrono::seconds(10));
  std::lock_guard g(state->lock);
  return answered ? *state->answer : Answer::error("(no answer)");
}

}  // namespace tovemark::bridge::testing
