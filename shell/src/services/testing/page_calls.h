// For service tests: page calls through the real command bridge (access list, argument rules)
// as the page in the window "main" makes them, raw bodies and headers included. The test's
// thread is the main thread of the in-memory platform and pumps it while calls run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bridge/protocol.h"
#include "bridge/shell_bridge.h"
#include "bridge/testing/page_call.h"
#include "platform/memory.h"

namespace tovemark::services::testing {

struct CallResult {
  Answer answer = Answer::error("(no answer)");
  bool is_error() const { return answer.kind == Answer::Kind::kError; }
  bool is_bytes() const { return answer.kind == Answer::Kind::kBytes; }
  std::string error() const {
    return is_error() && answer.json.is_string() ? answer.json.get<std::string>() : "(no error)";
  }
  const Json& json() const { return answer.json; }
  const Bytes& bytes() const { return answer.bytes; }
};

class PageCaller {
 public:
  PageCaller(platform::MemoryPlatform& p, bridge::ShellBridge& bridge) : p_(p), bridge_(bridge) {}

  // `command` is the full name ("plugin:fs|mkdir"). Waits for the answer.
  CallResult call(const std::string& command, Body body, Headers headers = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    struct State {
      std::atomic<bool> done{false};
      CallResult result;
    };
    auto state = std::make_shared<State>();
    send(command, std::move(body), std::move(headers), [state](CallResult r) {
      state->result = std::move(r);
      state->done = true;
    });
    if (!p_.run_until([&] { return state->done.load(); }, timeout))
      return CallResult{Answer::error("(no answer in time)")};
    return std::move(state->result);  // a raw answer's bytes are not copied
  }

  // Sends without waiting; `done` runs on the answering thread. Main thread.
  void send(const std::string& command, Body body, Headers headers,
            std::function<void(CallResult)> done) {
    bridge::InvokeRequest request;
    request.command = command;
    request.callback = bridge::testing::next_callback_id();
    request.error = request.callback + 1;
    request.url = bridge::protocol::kAppOrigin;
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.invoke_key = bridge_.core().invoke_key();
    auto& p = p_;
    bridge_.core().dispatch("main", std::move(request), Responder([done, &p](Answer a) {
                              done(CallResult{std::move(a)});
                              p.post([] {});  // wakes the pumping main thread
                            }));
  }

 private:
  platform::MemoryPlatform& p_;
  bridge::ShellBridge& bridge_;
};

}  // namespace tovemark::services::testing
