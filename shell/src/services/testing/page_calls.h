// For service tests: an app on the in-memory platform whose page calls go through the real
// command bridge (access list, argument rules) as the page in the window "main" makes them.
// The test's thread is the main thread and pumps it while asynchronous commands run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bridge/shell_bridge.h"
#include "main/app.h"
#include "platform/memory.h"

namespace tovemark::services::testing {

struct CallResult {
  InvokeResponse response;
  bool is_error() const { return response.kind == InvokeResponse::Kind::Error; }
  std::string error() const { return is_error() ? response.value.get<std::string>() : "(no error)"; }
  const Json& json() const { return response.value; }
  const std::vector<uint8_t>& bytes() const { return response.bytes; }
};

class PageCaller {
 public:
  PageCaller(platform::MemoryPlatform& p, App& app) : p_(p), app_(app) {}

  // `command` is the full name ("plugin:fs|mkdir"); `body` JSON or raw bytes. Waits for
  // the answer, pumping the main thread.
  CallResult call(const std::string& command, bridge::Body body, bridge::Headers headers = {},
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
      state->result.response = InvokeResponse::error(Json("(no answer in time)"));
    return state->result;
  }

  // Sends a call without waiting; `done` runs on the answering thread. Main thread.
  void send(const std::string& command, bridge::Body body, bridge::Headers headers,
            std::function<void(CallResult)> done) {
    static std::atomic<uint32_t> next_id{1};
    auto& core = dynamic_cast<bridge::ShellBridge&>(app_.bridge()).core();
    bridge::InvokeRequest request;
    request.command = command;
    request.callback = next_id++;
    request.error = next_id++;
    request.url = "app://localhost";
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.invoke_key = core.invoke_key();
    auto& p = p_;
    core.dispatch("main", std::move(request), bridge::Responder([done, &p](bridge::Answer a) {
      CallResult result;
      switch (a.kind) {
        case bridge::Answer::Kind::kError: result.response = InvokeResponse::error(a.json); break;
        case bridge::Answer::Kind::kBytes: result.response = InvokeResponse::ok_bytes(a.bytes); break;
        default: result.response = InvokeResponse::ok(a.json); break;
      }
      done(std::move(result));
      p.post([] {});  // wakes the pumping main thread
    }));
  }

 private:
  platform::MemoryPlatform& p_;
  App& app_;
};

}  // namespace tovemark::services::testing
