// For tests: one page call as the page in the window "main" makes it: through the app's
// command bridge (its origin, the run's invoke key), or straight to the named service in a
// build without the bridge. Call on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "main/app.h"

#if __has_include("bridge/shell_bridge.h")
#include "bridge/shell_bridge.h"
#define TOVEMARK_WINDOW_TESTS_WITH_BRIDGE 1
#endif

namespace tovemark::window::testing {

#ifdef TOVEMARK_WINDOW_TESTS_WITH_BRIDGE
inline constexpr bool kWithBridge = true;
#else
inline constexpr bool kWithBridge = false;
#endif

// `command` is the full name, "plugin:window|theme".
inline void page_call(App& app, const std::string& command, Json args,
                      std::function<void(InvokeResponse)> done) {
#ifdef TOVEMARK_WINDOW_TESTS_WITH_BRIDGE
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
#else
  const std::string rest = command.substr(7);
  const std::string service = rest.substr(0, rest.find('|'));
  InvokeMessage m;
  m.webview_label = m.window_label = "main";
  m.full_command = command;
  m.command = rest.substr(rest.find('|') + 1);
  m.body = std::move(args);
  auto r = std::make_shared<Responder>(std::move(done));
  Service* s = app.service(service);
  if (!s || !s->handle(app, std::move(m), r)) r->reject("Command " + command + " not found");
#endif
}

}  // namespace tovemark::window::testing
