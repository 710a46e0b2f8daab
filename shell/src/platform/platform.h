// The platform layer: the only interface the shell has to the windowing system, the web
// view and the operating system. Two implementations: GTK 3 + WebKitGTK 4.1 (*_gtk.cc,
// the only files that include GTK, GLib, GDK or WebKit headers) and an in-memory one for
// unit tests (memory.h).
//
// Threads: `Platform::post`, `Platform::is_main_thread`, `Platform::quit` and
// `SchemeResponder::respond` may be called from any thread. Everything else, every
// Window and WebView method included, must be called on the main thread (the thread that
// calls `Platform::run`). Event callbacks are always called on the main thread.
//
// Sizes and positions are in physical pixels; `scale_factor` converts to logical ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tovemark::platform {

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;  // the part not taken by panels and task bars
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class Theme { Light, Dark };

enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// Raw RGBA pixels, rows top to bottom.
struct Icon {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Header list in arrival order; names compare without regard to case (find_header in
// platform/text.h).
using Headers = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------------------
// Windows

struct WindowOptions {
  std::string label;
  std::string title;
  // Inner size and limits in logical pixels (multiplied by the monitor's scale factor).
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool transparent = false;
  std::optional<Theme> theme;  // unset: follow the system
  std::optional<Icon> icon;
};

// Event callbacks of one window; any may be left empty.
struct WindowEvents {
  // The user or `request_close` asked the window to close. Return true to let it close
  // (the platform then destroys it), false to keep it open. Empty: the window closes.
  std::function<bool()> close_requested;
  std::function<void()> destroyed;
  std::function<void(PhysicalPosition outer_position)> moved;
  std::function<void(PhysicalSize inner_size)> resized;
  std::function<void()> focused;
  std::function<void()> blurred;
  // Maximized, minimized, fullscreen or visibility changed.
  std::function<void()> state_changed;
  std::function<void(double scale_factor, PhysicalSize inner_size)> scale_changed;
  std::function<void(Theme)> theme_changed;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // False once the window has been destroyed; every operation then fails.
  virtual bool is_alive() const = 0;

  virtual void set_events(WindowEvents events) = 0;

  // Shows without changing the minimized state; a visible window is left alone.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Brings a visible, unminimized window to the front and gives it the keyboard focus,
  // without synthetic input. Does nothing for a hidden or minimized window.
  virtual Status focus() = 0;
  // Asks the window to close: `close_requested` decides.
  virtual Status request_close() = 0;
  // Destroys the window without asking.
  virtual Status destroy() = 0;

  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;

  virtual std::string title() const = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  virtual Status set_outer_position(PhysicalPosition position) = 0;
  virtual Status set_min_inner_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_max_inner_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_decorations(bool decorations) = 0;
  virtual Status set_resizable(bool resizable) = 0;
  virtual Status set_icon(const Icon& icon) = 0;

  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  // Starts the system's move loop under the pointer (while a button is held).
  virtual Status start_move_drag() = 0;
  virtual Status begin_resize_drag(ResizeEdge edge) = 0;

  // The window's current colour scheme; `set_theme(nullopt)` follows the system again.
  virtual Theme theme() const = 0;
  virtual Status set_theme(std::optional<Theme> theme) = 0;
};

// ---------------------------------------------------------------------------------------
// Web views

// One request of a custom URI scheme, complete with its body.
struct SchemeRequest {
  std::string method;
  std::string uri;  // full URI as requested, fragment included, still percent-encoded
  Headers headers;
  std::vector<uint8_t> body;
  std::string webview_label;
  // The body was longer than the screen's limit: `body` is empty, the rest was not read.
  bool body_over_limit = false;
  // What the scheme's screen read of the head (SchemeScreening::screened), for its handler.
  std::shared_ptr<void> screened;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // Content-Type belongs here too
  std::vector<uint8_t> body;
};

// Answers one scheme request, exactly once, from any thread (the answer is carried to
// the main thread). An answer given after the web view has gone is dropped.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

using SchemeHandler =
    std::function<void(SchemeRequest request, std::shared_ptr<SchemeResponder> responder)>;

// What a scheme's screen makes of a request before its body is read.
struct SchemeScreening {
  enum class Kind {
    kReadBody,  // read the body (off the main thread), then call the scheme's handler
    kAnswer,    // send `answer` at once; the body is never read
    kDrop,      // fail the request; the body is never read
  };
  Kind kind = Kind::kReadBody;
  SchemeResponse answer;
  size_t max_body = 0;  // kReadBody: a longer body arrives as `body_over_limit` (0: no limit)
  std::shared_ptr<void> screened;  // kReadBody: handed to the handler with the request
};
// Called on the main thread with the request's method, URI, headers and web view (no body).
using SchemeScreen = std::function<SchemeScreening(const SchemeRequest& head)>;

// A script placed into every page at document start, top frame only, and only when the
// page's origin is in `allowed_origins` (for example "app://localhost"); an empty list
// allows every origin.
struct UserScript {
  std::string source;
  std::vector<std::string> allowed_origins;
};

struct WebViewOptions {
  std::string label;
  std::string url;  // loaded after creation; empty: nothing is loaded
  std::optional<std::string> user_agent;
  // The profile (local storage, IndexedDB, caches). Empty: an ephemeral profile.
  std::filesystem::path data_directory;
  bool incognito = false;
  bool devtools = false;
  bool zoom_hotkeys_enabled = false;
  bool drag_drop_enabled = false;
  bool transparent = false;
  std::optional<std::string> language;  // for example "en-GB"
  std::optional<std::string> proxy_url;
  std::vector<UserScript> user_scripts;
  // Custom schemes by name ("app", "ipc"). Schemes are registered once per profile; every
  // web view of the process must use the same scheme names.
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Screens by scheme name; a scheme without one reads every body whole.
  std::vector<std::pair<std::string, SchemeScreen>> scheme_screens;
  // Script messages posted with window.ipc.postMessage(text), which exists only in the top
  // frame and only while it shows a document of one of `message_origins` (no other frame
  // can reach the channel): the text and the URL of the top document.
  std::function<void(std::string text, std::string page_url)> ipc_message;
  std::vector<std::string> message_origins;
  // The web content process ended (it crashed or was killed): the view shows nothing
  // until it is reloaded.
  std::function<void()> web_process_ended;
  std::function<void()> focused;
  std::function<void()> blurred;
  // A navigation finished loading (url is the page's URL).
  std::function<void(std::string url)> page_loaded;
  // A new document was committed; its scripts have not run yet.
  std::function<void(std::string url)> page_started;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  virtual bool is_alive() const = 0;

  virtual Status load_url(const std::string& url) = 0;
  virtual Status reload() = 0;
  virtual std::string url() const = 0;
  // Runs script in the top frame. `done` (optional) receives the result as JSON text, or
  // an error.
  virtual Status evaluate_script(const std::string& script,
                                 std::function<void(Result<std::string>)> done = {}) = 0;
  // Runs script in the top frame for its effect: `done` (optional) learns whether it ran, and
  // its value is not read. End the script with a function, a value the web view does not hand
  // back: reading any other one starts a JavaScript engine in this process (WebKitGTK).
  virtual Status run_script(const std::string& script, std::function<void(Status)> done = {}) {
    if (!done) return evaluate_script(script);
    return evaluate_script(script, [done = std::move(done)](Result<std::string> r) {
      done(r ? Status::ok() : Status::fail(r.error()));
    });
  }
  virtual Status add_user_script(const UserScript& script) = 0;
  virtual Status focus() = 0;
  // The colour scheme that `prefers-color-scheme` reports to the page.
  virtual Status set_preferred_color_scheme(Theme theme) = 0;
};

// ---------------------------------------------------------------------------------------
// Known folders

enum class KnownFolder {
  RoamingData,  // $XDG_CONFIG_HOME, default ~/.config (Windows: roaming application data)
  LocalData,    // $XDG_DATA_HOME, default ~/.local/share (Windows: local application data)
  Cache,        // $XDG_CACHE_HOME, default ~/.cache
  Temp,         // $TMPDIR, default /tmp
  Home,         // $HOME
  Desktop,
  Documents,
  Downloads,
  Music,
  Pictures,
  Public,
  Templates,
  Videos,
  Runtime,     // $XDG_RUNTIME_DIR
  Executable,  // the folder of the running executable
};

// ---------------------------------------------------------------------------------------
// The platform

class Platform {
 public:
  virtual ~Platform() = default;

  // Connects to the windowing system. Fails with a plain text when there is no display.
  virtual Status init() = 0;
  // Runs the event loop on the calling thread (which becomes the main thread) until
  // `quit`; `ready` runs once inside the loop before anything else. Returns the code that
  // `quit` was given.
  virtual int run(std::function<void()> ready) = 0;
  // Ends the loop with `exit_code` once the current callback returns. Any thread.
  virtual void quit(int exit_code) = 0;
  // Runs `task` on the main thread inside the loop. Any thread; tasks run in order.
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Creates a window, never shown by creation unless `options.visible`.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options,
                                                        WindowEvents events) = 0;
  // Creates a web view filling `window`.
  virtual Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                          const WebViewOptions& options) = 0;

  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<PhysicalPosition> cursor_position() const = 0;

  // The colour scheme the system asks apps to use, and the one forced for the whole app
  // (nullopt: follow the system).
  virtual Theme system_theme() const = 0;
  virtual Status set_app_theme(std::optional<Theme> theme) = 0;

  virtual Status set_clipboard_text(const std::string& text) = 0;
  virtual Result<std::optional<std::string>> clipboard_text() = 0;
  // Opens a URI or a path with the system's handler.
  virtual Status open_uri(const std::string& uri) = 0;

  // Folders (not created). Nullopt when the system has none.
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) const = 0;
  virtual Result<std::filesystem::path> current_executable() const = 0;
  // This process's command line (program first) and working directory (empty when it
  // cannot be read).
  virtual std::vector<std::string> command_line() const = 0;
  virtual std::string current_directory() const = 0;
  // Starts `program` with `args` (not including the program) in `cwd` (empty: ours),
  // detached from this process; does not wait.
  virtual Status spawn_detached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& cwd) = 0;
  // Ends the process at once with `code`, without exit handlers. On a real platform it
  // does not return; the in-memory one records the code and returns.
  virtual void exit_now(int code) = 0;

  // Called on the main thread with the text of an exception that escaped a callback given
  // to the platform (it is caught at the event loop's boundary, never unwound through it).
  // Without a handler the platform writes the text to standard error and quits with 101.
  virtual void set_callback_failure_handler(std::function<void(std::string)> handler) = 0;
};

// The GTK 3 + WebKitGTK implementation (defined in the *_gtk.cc files).
std::unique_ptr<Platform> make_gtk_platform();
// The same from the module beside the executable (gtk_module_posix.cc), loaded on the first
// call that needs the windowing system.
std::unique_ptr<Platform> make_gtk_module_platform();

// Folder lookup shared by the implementations: reads the XDG variables of `env`
// (nullptr: the process environment) and ~/.config/user-dirs.dirs.
std::optional<std::filesystem::path> xdg_known_folder(
    KnownFolder folder, const std::function<std::optional<std::string>(const char*)>& env = {});

}  // namespace tovemark::platform
