// For tests: one page call as the page in the window "main" makes it, through the app's
// command bridge (its origin, the run's invoke key). Call on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "bridge/shell_bridge.h"
#include "main/app.h"

namespace tovemark::window::testing {

// `command` is the full name, "plugin:window|theme".
inline void page_call(App& app, const std::string& command, Json args,
                      std::function<void(InvokeResponse)> done) {
  static std::atomic<uint32_t> next_id{1};
  auto& core = dynamic_cast<bridge::ShellBridge&>(app.bridge()).core();
  bridge::InvokeRequest request;
  request.command = command;
  request.callback = next_id++;
  request.error = next_id++;
  request.url = "app://localhost";
  request.body = std::move(args);
  request.invoke_key = core.invoke_key();
  core.dispatch("main", std::move(request), bridge::Responder([done](bridge::Answer a) {
    switch (a.kind) {
      case bridge::Answer::Kind::kError: return done(InvokeResponse::error(a.json));
      case bridge::Answer::Kind::kBytes: return done(InvokeResponse::ok_bytes(a.bytes));
      default: return done(InvokeResponse::ok(a.json));
    }
  }));
}

}  // namespace tovemark::window::testing
