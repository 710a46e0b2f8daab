// In-memory platform for unit tests: records what the shell asks of it, lets a test fire
// window events, post script messages and send scheme requests, and answers from state
// the test controls. Single process, no display needed.
//
// The thread that constructs the platform is its main thread (`run` makes the calling
// thread the main thread). Tests that do not call `run` drain posted tasks with
// `run_pending`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace tovemark::platform {

class MemoryPlatform;

class MemoryWindow : public Window {
 public:
  MemoryWindow(MemoryPlatform& platform, WindowOptions options, WindowEvents events);

  // Window
  const std::string& label() const override { return options_.label; }
  bool is_alive() const override { return alive_; }
  void set_events(WindowEvents events) override { events_ = std::move(events); }
  Status show() override;
  Status hide() override;
  Status focus() override;
  Status request_close() override;
  Status destroy() override;
  Status maximize() override;
  Status unmaximize() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_fullscreen(bool fullscreen) override;
  bool is_visible() const override { return visible_; }
  bool is_maximized() const override { return maximized_; }
  bool is_minimized() const override { return minimized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_focused() const override { return focused_; }
  bool is_decorated() const override { return decorated_; }
  bool is_resizable() const override { return resizable_; }
  bool is_maximizable() const override { return options_.maximizable; }
  bool is_minimizable() const override { return options_.minimizable; }
  bool is_closable() const override { return options_.closable; }
  std::string title() const override { return title_; }
  Status set_title(const std::string& title) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_outer_position(PhysicalPosition position) override;
  Status set_min_inner_size(std::optional<PhysicalSize> size) override;
  Status set_max_inner_size(std::optional<PhysicalSize> size) override;
  Status set_decorations(bool decorations) override;
  Status set_resizable(bool resizable) override;
  Status set_icon(const Icon& icon) override;
  PhysicalPosition inner_position() const override { return position_; }
  PhysicalPosition outer_position() const override { return position_; }
  PhysicalSize inner_size() const override { return size_; }
  PhysicalSize outer_size() const override { return size_; }
  double scale_factor() const override { return scale_; }
  std::optional<Monitor> current_monitor() const override;
  Status start_move_drag() override;
  Status begin_resize_drag(ResizeEdge edge) override;
  Theme theme() const override;
  Status set_theme(std::optional<Theme> theme) override;

  // Test side
  const WindowOptions& options() const { return options_; }
  std::optional<PhysicalSize> min_inner_size() const { return min_size_; }
  std::optional<PhysicalSize> max_inner_size() const { return max_size_; }
  const std::optional<Icon>& icon() const { return icon_; }
  // Every later operation fails with this text (nullopt: operations succeed again).
  void fail_operations(std::optional<std::string> message) { fail_ = std::move(message); }
  // The user clicked the close button: returns true when the window was destroyed.
  bool user_close();
  void fire_moved(PhysicalPosition p);
  void fire_resized(PhysicalSize s);
  void fire_focus(bool focused);
  void fire_scale_changed(double scale);
  void fire_theme_changed(Theme theme);  // system theme, as seen by this window

 private:
  Status record(const std::string& what);
  void state_changed();

  MemoryPlatform& platform_;
  WindowOptions options_;
  WindowEvents events_;
  bool alive_ = true;
  bool visible_, maximized_, minimized_ = false, fullscreen_, focused_ = false, decorated_,
                             resizable_;
  std::string title_;
  PhysicalPosition position_{};
  PhysicalSize size_;
  std::optional<PhysicalSize> min_size_, max_size_;
  std::optional<Icon> icon_;
  double scale_ = 1.0;
  std::optional<Theme> forced_theme_;
  std::optional<std::string> fail_;
};

class MemoryWebView : public WebView {
 public:
  MemoryWebView(MemoryPlatform& platform, std::string window_label, WebViewOptions options);

  // WebView
  const std::string& label() const override { return options_.label; }
  const std::string& window_label() const override { return window_label_; }
  bool is_alive() const override { return alive_; }
  Status load_url(const std::string& url) override;
  Status reload() override;
  std::string url() const override { return url_; }
  Status evaluate_script(const std::string& script,
                         std::function<void(Result<std::string>)> done) override;
  Status add_user_script(const UserScript& script) override;
  Status focus() override;
  Status set_preferred_color_scheme(Theme theme) override;

  // Test side
  const WebViewOptions& options() const { return options_; }
  const std::vector<std::string>& evaluated_scripts() const { return scripts_; }
  const std::vector<UserScript>& user_scripts() const { return user_scripts_; }
  std::optional<Theme> preferred_color_scheme() const { return color_scheme_; }
  // What evaluate_script answers (default: "null" for every script).
  void set_script_runner(std::function<Result<std::string>(const std::string&)> runner) {
    runner_ = std::move(runner);
  }
  // Sends a request to the handler of `scheme` and runs posted tasks until it is answered
  // or `timeout` passes (nullopt then). Call on the main thread.
  std::optional<SchemeResponse> fetch(const std::string& scheme, SchemeRequest request,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The page posted `text` through the "ipc" message handler.
  void post_message(const std::string& text);
  // The web content process ended.
  void end_web_process() {
    if (options_.web_process_ended) options_.web_process_ended();
  }
  void mark_destroyed() { alive_ = false; }

 private:
  MemoryPlatform& platform_;
  std::string window_label_;
  WebViewOptions options_;
  bool alive_ = true;
  std::string url_;
  std::vector<std::string> scripts_;
  std::vector<UserScript> user_scripts_;
  std::optional<Theme> color_scheme_;
  std::function<Result<std::string>(const std::string&)> runner_;
};

struct SpawnRecord {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
};

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();

  // Platform
  Status init() override;
  int run(std::function<void()> ready) override;
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowEvents events) override;
  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  const WebViewOptions& options) override;
  std::vector<Monitor> available_monitors() const override { return monitors_; }
  std::optional<Monitor> primary_monitor() const override;
  std::optional<PhysicalPosition> cursor_position() const override { return cursor_; }
  Theme system_theme() const override { return system_theme_; }
  Status set_app_theme(std::optional<Theme> theme) override;
  Status set_clipboard_text(const std::string& text) override;
  Result<std::optional<std::string>> clipboard_text() override;
  Status open_uri(const std::string& uri) override;
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
  Result<std::filesystem::path> current_executable() const override { return executable_; }
  std::vector<std::string> command_line() const override { return args; }
  std::string current_directory() const override { return cwd; }
  Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd) override;
  void exit_now(int code) override;
  void set_callback_failure_handler(std::function<void(std::string)> handler) override {
    failure_handler_ = std::move(handler);
  }

  // Test side
  // Runs the tasks posted so far (and those they post), on the calling thread.
  // Returns how many ran.
  size_t run_pending();
  // Runs posted tasks until `done()` or `timeout`; true when done.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every recorded call in order, like "window main: show" or "clipboard: set".
  std::vector<std::string> calls() const;
  void clear_calls();
  void record(std::string call);

  MemoryWindow* window(const std::string& label) const;
  MemoryWebView* webview(const std::string& label) const;

  std::optional<std::string> init_error;           // init() fails with it
  std::optional<std::string> create_window_error;  // create_window fails with it
  std::optional<std::string> create_webview_error;
  std::optional<std::string> open_uri_error;
  std::optional<std::string> spawn_error;
  std::vector<std::string> opened_uris;
  std::vector<SpawnRecord> spawned;
  std::vector<int> exit_now_codes;
  std::optional<std::string> clipboard;
  int clipboard_busy = 0;  // the next this many writes fail: another program holds it
  std::optional<Theme> app_theme;
  std::map<KnownFolder, std::filesystem::path> folders;  // unset ones are absent
  std::filesystem::path executable_ = "/opt/tovemark/tovemark";
  std::vector<std::string> args{"/opt/tovemark/tovemark"};
  std::string cwd = "/home/user";
  std::vector<Monitor> monitors_;
  std::optional<PhysicalPosition> cursor_;
  Theme system_theme_ = Theme::Light;
  std::optional<int> quit_code() const;

 private:
  friend class MemoryWindow;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id main_thread_;
  std::optional<int> quit_code_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<MemoryWindow>> windows_;
  std::vector<std::shared_ptr<MemoryWebView>> webviews_;
  std::function<void(std::string)> failure_handler_;
};

}  // namespace tovemark::platform
