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

namespace tovemark {
class AssetTable;
}

namespace tovemark::bridge::testing {

struct TestShellResult {
  RunOutcome outcome;
  Json report;  // what the page passed to "plugin:test|report"
};

struct TestShellOptions {
  std::string page = "index.html";     // path (and query) of the start page
  const AssetTable* assets = nullptr;  // the page served; the bridge test page when unset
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

// A shell driven line by line: each line on standard input is a JSON job that `run_job` runs
// on the main thread; `answer_line` writes one answer line to standard output (any thread).
// What the page passes to "plugin:test|result" is answered as it stands. The shell ends when
// standard input closes. Returns the exit code; `name` prefixes a fatal error's message.
void answer_line(const Json& line);
int run_line_driven_shell(TestShellOptions options, const char* name,
                          std::function<void(App&, const Json&)> run_job);

}  // namespace tovemark::bridge::testing
