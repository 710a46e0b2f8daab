// The shell with the product's page and its crash reporting, reports going to the DSN in
// TOVEMARK_TEST_DSN, and TOVEMARK_TEST_CRASH picks a failure that happens once the
// app is ready: "segv", "abort", "worker-overflow", "worker-fatal", "worker-throw",
// "page-error" (the page throws), or "none". This program is built for the tests only;
// the product has none of it.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/app.h"
#include "crash/companion.h"
#include "main/crash_parts.h"
#include "main/shell_main.h"
#include "platform/crash.h"
#include "platform/platform.h"

namespace {

using namespace tovemark;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// noipa: the compiler must neither see that these never return nor drop their callers' paths.
// A write to read-only memory (some systems map the page at address zero).
const int kReadOnly = 1;
extern "C" __attribute__((noipa)) void crash_test_segfault() {
  int* volatile target = const_cast<int*>(&kReadOnly);
  *target = 2;
}

extern "C" __attribute__((noipa)) void crash_test_abort() { std::abort(); }

// Recurses until the thread's stack runs out.
extern "C" __attribute__((noipa)) int crash_test_overflow(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return crash_test_overflow(depth + 1) + frame[0];
}

// Delegates to the real service and fires the failure when the app is ready.
class Trigger final : public Service {
 public:
  Trigger(std::unique_ptr<Service> inner, std::string what)
      : Service(inner->name()), inner_(std::move(inner)), what_(std::move(what)) {
    for (const auto& [name, command] : inner_->commands())
      add_command(name, command.mode, command.run);
    set_script(inner_->script());
  }
  Status init(App& app, const Json& config) override { return inner_->init(app, config); }
  void on_window_created(App& app, platform::Window& w) override {
    inner_->on_window_created(app, w);
  }
  void on_webview_created(App& app, platform::WebView& webview) override {
    inner_->on_webview_created(app, webview);
    if (what_ == "page-error")
      webview.add_user_script(
          {"(function wait() {"
           "  if (window.Sentry && window.Sentry.isInitialized()) {"
           "    setTimeout(function () { throw new Error('thrown by the crash test page'); }, 0);"
           "  } else setTimeout(wait, 50);"
           "})();",
           {}});
  }
  void on_exit(App& app) override { inner_->on_exit(app); }
  void on_ready(App& app) override {
    inner_->on_ready(app);
    std::printf("crash-test: ready (%s)\n", what_.c_str());
    std::fflush(stdout);
    if (what_ == "segv") crash_test_segfault();
    if (what_ == "abort") crash_test_abort();
    if (what_ == "worker-overflow") app.spawn([] { crash_test_overflow(0); });
    if (what_ == "worker-fatal") app.spawn([&app] { app.fatal("a worker failed on purpose"); });
    if (what_ == "worker-throw")
      std::thread([] { throw std::runtime_error("a worker threw on purpose"); }).detach();
  }

 private:
  std::unique_ptr<Service> inner_;
  std::string what_;
};

}  // namespace

int main() {
  auto platform = platform::make_gtk_module_platform();
  // A companion that never listens: it waits for its parent to go.
  if (env("TOVEMARK_TEST_COMPANION") == "silent" &&
      crash::companion_socket_from_args(platform->command_line())) {
    uint32_t parent = platform::parent_pid();
    while (platform::parent_pid() == parent)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  // A companion slow to start: it serves only after 4 s.
  if (env("TOVEMARK_TEST_COMPANION") == "slow" &&
      crash::companion_socket_from_args(platform->command_line()))
    std::this_thread::sleep_for(std::chrono::seconds(4));
  ShellParts parts = default_shell_parts();
  crash::CrashSettings settings = crash::build_crash_settings();
  settings.dsn = env("TOVEMARK_TEST_DSN");
  parts.crash = make_crash_start(settings);
  std::string what = env("TOVEMARK_TEST_CRASH");
  auto inner = parts.services.shell;
  parts.services.shell = [inner, what] { return std::make_unique<Trigger>(inner(), what); };
  return shell_main(*platform, std::move(parts));
}
