// A shell for end-to-end bridge tests and benchmarks: the real GTK platform, the real bridge,
// the test page compiled in, and a service "test" with a few commands the page calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/shell_bridge.h"
#include "core/app.h"

namespace tovemark::bridge::testing {

struct TestShellResult {
  RunOutcome outcome;
  Json report;  // what the page passed to "plugin:test|report"
};

struct TestShellOptions {
  std::string page = "index.html";  // path (and query) of the start page
  int timeout_seconds = 60;
  // Lets a benchmark wrap the bridge's handlers of a web view.
  std::function<void(App&, ShellBridge&, platform::WebViewOptions&)> adjust_webview;
  // Registers the released program's services too (before "test"), the updater from the
  // set-up hook.
  bool program_services = false;
  // Keys that replace the updater's compiled-in configuration; without "endpoints" its one
  // endpoint is a closed loopback port.
  Json updater_config = Json::object();
  // A CA file the updater trusts besides the system's (a loopback HTTPS server's).
  std::optional<std::string> updater_ca_file;
  // Called when the loop is ready (the window exists).
  std::function<void(App&)> on_ready;
  // What the page passes to "plugin:test|result".
  std::function<void(App&, const Json&)> on_result;
};

// Runs the shell until the page reports (or the time-out ends the loop with code 2).
TestShellResult run_test_shell(const TestShellOptions& options);

}  // namespace tovemark::bridge::testing
