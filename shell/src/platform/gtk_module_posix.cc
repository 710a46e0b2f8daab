// The GTK platform from its module beside the executable, loaded on the first call that needs
// the windowing system. What POSIX alone answers (command line, executable, folders, starting
// processes, exit) never loads it, so a process that needs only that, the crash-dump
// companion, maps no GTK or WebKit library.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/posix.h"
#include "platform/trace.h"

namespace tovemark::platform {

namespace {

using Factory = Platform* (*)();

// Forwards each windowing call to the platform that impl() loads; without one, a call reports
// error_, returns a neutral default or does nothing.
class GtkModulePlatform final : public PosixPlatform {
 public:
  Status init() override {
    Platform* p = impl();
    return p ? p->init() : Status::fail(error_);
  }
  int run(std::function<void()> ready) override {
    Platform* p = impl();
    if (!p) {
      // There is no loop to enter here, so `ready` is never called and the reason goes to standard
      // error.
      std::fprintf(stderr, "tovemark: %s\n", error_.c_str());
      return 1;
    }
    return p->run(std::move(ready));
  }
  void quit(int exit_code) override {
    if (Platform* p = impl()) p->quit(exit_code);
  }
  void post(std::function<void()> task) override {
    // Without a platform the task is dropped and never runs; the caller is not told.
    if (Platform* p = impl()) p->post(std::move(task));
  }
  bool is_main_thread() const override {
    Platform* p = impl();
    // With no loaded platform to ask, the thread that constructed this object counts as the main
    // one.
    return p ? p->is_main_thread() : std::this_thread::get_id() == created_on_;
  }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowEvents events) override {
    Platform* p = impl();
    if (!p) return Error{error_};
    return p->create_window(options, std::move(events));
  }
  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  const WebViewOptions& options) override {
    Platform* p = impl();
    if (!p) return Error{error_};
    return p->create_webview(window, options);
  }
  std::vector<Monitor> available_monitors() const override {
    Platform* p = impl();
    return p ? p->available_monitors() : std::vector<Monitor>{};
  }
  std::optional<Monitor> primary_monitor() const override {
    Platform* p = impl();
    // A failed load looks the same to the caller as having no primary monitor: both give nullopt.
    return p ? p->primary_monitor() : std::nullopt;
  }
  std::optional<PhysicalPosition> cursor_position() const override {
    Platform* p = impl();
    return p ? p->cursor_position() : std::nullopt;
  }
  Theme system_theme() const override {
    Platform* p = impl();
    return p ? p->system_theme() : Theme::Light;
  }
  Status set_app_theme(std::optional<Theme> theme) override {
    Platform* p = impl();
    return p ? p->set_app_theme(theme) : Status::fail(error_);
  }
  Status set_clipboard_text(const std::string& text) override {
    Platform* p = impl();
    return p ? p->set_clipboard_text(text) : Status::fail(error_);
  }
  Result<std::optional<std::string>> clipboard_text() override {
    Platform* p = impl();
    if (!p) return Error{error_};
    return p->clipboard_text();
  }
  Status open_uri(const std::string& uri) override {
    Platform* p = impl();
    return p ? p->open_uri(uri) : Status::fail(error_);
  }
  void set_callback_failure_handler(std::function<void(std::string)> handler) override {
    if (Platform* p = impl()) p->set_callback_failure_handler(std::move(handler));
  }

 private:
  // The loaded platform; nullptr (with error_ set) when the module cannot be loaded.
  Platform* impl() const {
    // Runs once even if threads race to make the first call; the others wait, then see impl_ and
    // error_ fully written. The early returns below also complete the flag, so a failed load is
    // final: later calls return nullptr with the same error_.
    std::call_once(loaded_, [this] {
      trace_mark("platform: loading the GTK module");
      auto exe = posix_current_executable();
      if (!exe) {
        error_ = "cannot find the GTK module: " + exe.error();
        return;
      }
      auto path = exe->parent_path() / TOVEMARK_GTK_MODULE;
      // The module has to stay mapped because the code of the object in impl_, its destructor
      // included, lives there. RTLD_GLOBAL lets libraries loaded later resolve against its
      // symbols.
      void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);  // never closed
      auto make = module ? reinterpret_cast<Factory>(::dlsym(module, "tovemark_gtk_platform_new"))
                         : nullptr;
      if (!make) {
        // Covers both failures, a module that does not open and one without the factory symbol.
        // dlerror() may return null, which must not be appended to a string.
        const char* why = ::dlerror();
        error_ = "cannot load " + path.string() + ": " + (why ? why : "no platform in it");
        return;
      }
      // The factory returns a raw pointer, and impl_ takes ownership of it.
      impl_.reset(make());
      trace_mark("platform: GTK module loaded");
    });
    return impl_.get();
  }

  std::thread::id created_on_ = std::this_thread::get_id();
  // Mutable, like the two fields below, because const queries such as system_theme() can be the
  // call that triggers the load.
  mutable std::once_flag loaded_;
  mutable std::unique_ptr<Platform> impl_;
  mutable std::string error_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_module_platform() {
  return std::make_unique<GtkModulePlatform>();
}

}  // namespace tovemark::platform
