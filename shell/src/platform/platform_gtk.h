// What the GTK files of the platform layer share: the callback guard, the main loop, the
// colour scheme, and the window and web view as the other files see them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tovemark::platform::gtk {

// Hands the text of an exception that escaped a callback to the platform's handler.
void report_callback_failure(const std::string& what);

// Runs `f` from a C callback of the event loop: an exception never unwinds through the
// toolkit; it is reported as a callback failure instead.
template <class F>
void guard(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    report_callback_failure(e.what());
  } catch (...) {
    report_callback_failure("unknown exception");
  }
}

// Runs `task` on the main thread: at once when called there (or when there is no platform),
// else posted.
void run_on_main(std::function<void()> task);
// Posts `task` to the main loop; false when there is no platform.
bool post_to_main(std::function<void()> task);

// ---- the colour scheme (theme_gtk.cc)

// Starts following the system's setting (once, after the toolkit is up); `changed` runs
// on every change of the system's theme.
void watch_system_theme(std::function<void()> changed);
// The system's theme, whatever the shell has asked the toolkit for.
Theme system_theme();
// The scheme the toolkit (and so every web view's prefers-color-scheme) uses; nullopt
// follows the system again. False before the toolkit is up.
bool set_toolkit_theme(std::optional<Theme> theme);

// ---- displays (display_gtk.cc)

uint32_t to_physical(double logical, double scale);
Monitor monitor_record(GdkMonitor* monitor);
std::vector<Monitor> available_monitors();
std::optional<Monitor> primary_monitor();
std::optional<PhysicalPosition> cursor_position();

// ---- clipboard and the system's handlers (desktop_gtk.cc)

Status set_clipboard_text(const std::string& text);
Result<std::optional<std::string>> clipboard_text();
Status open_uri(const std::string& uri);

// ---- windows (window_gtk.cc)

class GtkWindowImpl : public Window {
 public:
  // Where the window's web view goes.
  virtual GtkContainer* content() const = 0;
  // The system colour scheme may have changed.
  virtual void theme_changed_check() = 0;
};

std::shared_ptr<GtkWindowImpl> make_window(const WindowOptions& options, WindowEvents events);

// ---- web views (webview_gtk.cc) and their scheme requests (scheme_gtk.cc)

class GtkWebViewImpl : public WebView {
 public:
  virtual const WebViewOptions& options() const = 0;
};

std::shared_ptr<GtkWebViewImpl> make_webview(GtkWindowImpl& window, const WebViewOptions& options,
                                             WebKitWebContext* context);
// The live web view that shows `view`; nullptr when it is gone.
GtkWebViewImpl* find_webview(WebKitWebView* view);

// Registers the scheme `name` on a web context (once per context and name); its requests
// go to the scheme handler of the web view that made them.
void register_scheme(WebKitWebContext* context, const std::string& name);

}  // namespace tovemark::platform::gtk
