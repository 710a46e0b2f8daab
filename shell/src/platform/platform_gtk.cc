// GTK 3 + WebKitGTK 4.1 implementation of the platform layer: the main loop, the web
// profiles and the calls the other *_gtk.cc files answer.
#include "platform/platform_gtk.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gobject_gtk.h"
#include "platform/posix.h"
#include "platform/trace.h"

namespace tovemark::platform {

namespace gtk {

namespace {

class GtkPlatform;
// Set by the constructor and cleared by the destructor, so the free functions below reach the
// platform without being handed it. While it is null, post_to_main refuses its task and
// run_on_main runs it on the calling thread.
GtkPlatform* g_platform = nullptr;

class GtkPlatform : public PosixPlatform {
 public:
  GtkPlatform() { g_platform = this; }
  ~GtkPlatform() override {
    // If a second platform has registered since, its pointer stays in place.
    if (g_platform == this) g_platform = nullptr;
  }

  Status init() override {
    // A repeated call does nothing, so the signal setting and the theme watcher go in once. A
    // failed attempt leaves the flag unset and can be tried again.
    if (initialised_) return Status::ok();
    trace_mark("platform: gtk_init");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* d = g_getenv("DISPLAY");
      return Status::fail(
          std::string("cannot open display") + (d ? std::string(" ") + d : "") +
          " (no X11 or Wayland display; start under a desktop session or xvfb-run)");
    }
    initialised_ = true;
    // Writing to a closed pipe is an error to report, not a reason to die.
    signal(SIGPIPE, SIG_IGN);
    main_thread_ = std::this_thread::get_id();
    watch_system_theme([this] { theme_changed(); });
    trace_mark("platform: initialised");
    return Status::ok();
  }

  int run(std::function<void()> ready) override {
    if (!initialised_) {
      if (auto st = init(); !st) return 1;
    }
    // The loop belongs to the thread that calls run(), which need not be the one that called
    // init().
    main_thread_ = std::this_thread::get_id();
    quit_requested_ = false;
    exit_code_ = 0;
    // Posted, not called, so that it runs inside gtk_main: a quit() from it then finds a running
    // loop to end. It also gets the exception guard of drain, and tasks queued earlier go first.
    if (ready)
      post([ready = std::move(ready)] {
        trace_mark("platform: loop ready");
        ready();
      });
    gtk_main();
    return exit_code_;
  }

  void quit(int exit_code) override {
    // The first call decides the exit code: quit(101) followed by quit(0) still ends with 101.
    bool first = !quit_requested_.exchange(true);
    if (first) exit_code_ = exit_code;
    // May be called from any thread. GLib runs the lambda at once when the caller owns the default
    // context, otherwise on the thread that runs the loop, so the exit code must be stored before
    // this.
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
          // gtk_main_quit may only be called while a main loop is running.
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void post(std::function<void()> task) override {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      // Only the first task since the last drain adds an idle source; three posts in a row make
      // one wake-up that runs all three. Both the queue and this flag are guarded by the mutex.
      wake = !wake_pending_;
      wake_pending_ = true;
    }
    // The default priority ranks above GTK's redraws and ordinary idle work, so posted tasks do
    // not wait behind them.
    if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowEvents events) override {
    if (!initialised_) return Error{"the windowing system is not initialised"};
    auto w = make_window(options, std::move(events));
    // Held weakly: the list serves to find and notify windows and does not keep them alive.
    windows_.push_back(w);
    return std::shared_ptr<Window>(w);
  }

  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  const WebViewOptions& options) override {
    // The caller hands in the general interface; the lookup gives back the GTK type that
    // make_webview needs.
    auto gw = own_window(window);
    if (!gw || !gw->is_alive()) return Error{"window destroyed"};
    trace_mark("platform: web context");
    auto context = context_for(options);
    if (!context) return Error{context.error()};
    // Done before the web view is made, so that its first page can already use the schemes.
    for (const auto& [name, handler] : options.schemes) register_scheme(*context, name);
    trace_mark("platform: web context ready");
    return std::shared_ptr<WebView>(make_webview(*gw, options, *context));
  }

  std::vector<Monitor> available_monitors() const override { return gtk::available_monitors(); }
  std::optional<Monitor> primary_monitor() const override { return gtk::primary_monitor(); }
  std::optional<PhysicalPosition> cursor_position() const override {
    return gtk::cursor_position();
  }

  Theme system_theme() const override { return gtk::system_theme(); }
  Status set_app_theme(std::optional<Theme> theme) override {
    if (!set_toolkit_theme(theme)) return Status::fail("the windowing system is not initialised");
    return Status::ok();
  }

  Status set_clipboard_text(const std::string& text) override {
    return gtk::set_clipboard_text(text);
  }
  Result<std::optional<std::string>> clipboard_text() override { return gtk::clipboard_text(); }
  Status open_uri(const std::string& uri) override { return gtk::open_uri(uri); }

  void set_callback_failure_handler(std::function<void(std::string)> handler) override {
    failure_handler_ = std::move(handler);
  }
  void callback_failed(const std::string& what) {
    if (failure_handler_) {
      // Called through a copy, so a handler that installs another one does not destroy itself
      // while running.
      auto handler = failure_handler_;
      try {
        handler(what);
      } catch (...) {
        // The exception must stop here: this runs from the catch blocks of guard, which is
        // noexcept, so letting it out would terminate the process.
        quit(101);
      }
      return;
    }
    std::fprintf(stderr, "tovemark: uncaught exception in an event callback: %s\n", what.c_str());
    quit(101);
  }

 private:
  static gboolean drain(gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(p->mutex_);
      // Taking the whole queue keeps the lock short and lets tasks call post() themselves. What
      // they post lands in the next batch, and because the flag is cleared here, it adds a new
      // idle source.
      batch.swap(p->tasks_);
      p->wake_pending_ = false;
    }
    // Guarded one by one, so a task that throws does not keep the rest of the batch from running.
    for (auto& t : batch) guard([&] { t(); });
    return G_SOURCE_REMOVE;
  }

  void theme_changed() {
    // Also the place where entries of windows that are gone get dropped; erase returns the next
    // entry, so only the other branch advances.
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (auto w = it->lock()) {
        guard([&] { w->theme_changed_check(); });
        ++it;
      } else {
        it = windows_.erase(it);
      }
    }
  }

  // `window` as one of this platform's windows; nullptr when it was made elsewhere.
  std::shared_ptr<GtkWindowImpl> own_window(const Window& window) const {
    for (const auto& weak : windows_)
      if (auto w = weak.lock(); w && static_cast<const Window*>(w.get()) == &window) return w;
    return nullptr;
  }

  // One web context per profile folder (empty key: ephemeral), kept for the process.
  Result<WebKitWebContext*> context_for(const WebViewOptions& options) {
    // Incognito wins over a data directory. All ephemeral web views share the one context under
    // the empty key.
    std::string key = options.incognito || options.data_directory.empty()
                          ? std::string()
                          : options.data_directory.string();
    // Proxy and language are applied only while a context is being made, so the first web view of
    // a profile settles them for the later ones.
    if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
    Ref<WebKitWebsiteDataManager> manager;
    if (key.empty()) {
      manager = adopt(webkit_website_data_manager_new_ephemeral());
    } else {
      std::error_code ec;
      std::filesystem::create_directories(options.data_directory, ec);
      // Nothing is stored on failure, so the next web view with this folder tries again.
      if (ec) return Error{"failed to create " + key + ": " + ec.message()};
      std::string cache = (options.data_directory / "cache").string();
      manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", key.c_str(),
                       "base-cache-directory", cache.c_str(), nullptr)));
    }
    if (options.proxy_url) {
      ProxyBox proxy(webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr));
      webkit_website_data_manager_set_network_proxy_settings(
          manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
    if (options.language) {
      const char* langs[] = {options.language->c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context, langs);
    }
    return contexts_[key] = context;
  }

  bool initialised_ = false;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  std::map<std::string, WebKitWebContext*> contexts_;
  std::function<void(std::string)> failure_handler_;
};

}  // namespace

void report_callback_failure(const std::string& what) {
  if (g_platform) g_platform->callback_failed(what);
}

bool post_to_main(std::function<void()> task) {
  if (!g_platform) return false;
  g_platform->post(std::move(task));
  return true;
}

void run_on_main(std::function<void()> task) {
  if (g_platform && !g_platform->is_main_thread())
    g_platform->post(std::move(task));
  else
    task();
}

}  // namespace gtk

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace tovemark::platform

// What make_gtk_module_platform looks up in the module.
extern "C" __attribute__((visibility("default"))) tovemark::platform::Platform*
tovemark_gtk_platform_new() {
  // release() hands ownership to the caller, who must delete the platform.
  return tovemark::platform::make_gtk_platform().release();
}
