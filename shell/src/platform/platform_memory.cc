/*
 * Plays the part of a desktop in memory: windows and web views are plain objects whose calls
 * change fields and run the callbacks given at creation. Many calls are also written to a log that
 * can be read back, and preset errors make chosen calls fail. The platform keeps the windows and
 * web views it creates and one queue of tasks, which either run() drains as a blocking loop or
 * run_pending() and run_until() drain on request. A scheme request made with fetch gets its answer
 * through that same queue. One mutex guards the queue, the quit code, the main thread's id and the
 * log, and it is released before a task runs.
 */
#include <algorithm>
#include <cmath>

#include "platform/memory.h"

namespace tovemark::platform {

namespace {

// Halves round away from zero: a width of 100.5 at scale 1.0 becomes 101.
PhysicalSize physical(double w, double h, double scale) {
  return {uint32_t(std::lround(w * scale)), uint32_t(std::lround(h * scale))};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MemoryWindow

MemoryWindow::MemoryWindow(MemoryPlatform& platform, WindowOptions options, WindowEvents events)
    : platform_(platform),
      options_(std::move(options)),
      events_(std::move(events)),
      visible_(options_.visible),
      maximized_(options_.maximized),
      fullscreen_(options_.fullscreen),
      decorated_(options_.decorations),
      resizable_(options_.resizable),
      title_(options_.title),
      size_(physical(options_.width, options_.height, 1.0)),
      icon_(options_.icon),
      forced_theme_(options_.theme) {
  // A limit counts only when both of its sides are given; a minimum width alone sets no minimum.
  if (options_.min_width && options_.min_height)
    min_size_ = physical(*options_.min_width, *options_.min_height, 1.0);
  if (options_.max_width && options_.max_height)
    max_size_ = physical(*options_.max_width, *options_.max_height, 1.0);
  // The cast drops the fraction, so 10.9 becomes 10.
  if (options_.x && options_.y) position_ = {int32_t(*options_.x), int32_t(*options_.y)};
}

// Each operation passes through here before it changes anything. The call is logged even when it
// then fails, and a destroyed window reports that ahead of a preset error. Callers return on
// failure, so the window's state stays as it was.
Status MemoryWindow::record(const std::string& what) {
  platform_.record("window " + options_.label + ": " + what);
  if (!alive_) return Status::fail("window destroyed");
  if (fail_) return Status::fail(*fail_);
  return Status::ok();
}

void MemoryWindow::state_changed() {
  if (events_.state_changed) events_.state_changed();
}

Status MemoryWindow::show() {
  if (auto s = record("show"); !s) return s;
  // Showing a visible window succeeds without an event; the same pattern holds for the other
  // on/off states below.
  if (!visible_) {
    visible_ = true;
    // Focus comes along only if the options asked for it and the window is not minimized. It is
    // reported through state_changed, not through the focused event.
    if (!minimized_ && options_.focus) focused_ = true;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::hide() {
  if (auto s = record("hide"); !s) return s;
  if (visible_) {
    visible_ = false;
    // A hidden window cannot keep the focus; no blurred event is sent for it.
    focused_ = false;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::focus() {
  if (auto s = record("focus"); !s) return s;
  // A hidden or minimized window ignores the request but still reports success.
  if (visible_ && !minimized_ && !focused_) {
    focused_ = true;
    if (events_.focused) events_.focused();
  }
  return Status::ok();
}

Status MemoryWindow::request_close() {
  if (auto s = record("request_close"); !s) return s;
  // Without a handler the window closes. A handler that refuses still yields ok, since the request
  // itself was delivered.
  bool allow = events_.close_requested ? events_.close_requested() : true;
  if (allow) return destroy();
  return Status::ok();
}

Status MemoryWindow::destroy() {
  if (auto s = record("destroy"); !s) return s;
  // Cleared before any callback runs, so a nested destroy() fails in record() and the destroyed
  // event is sent once.
  alive_ = false;
  visible_ = false;
  // Web views are tied to their window by label. They are marked before the event below, so its
  // handler already finds them destroyed.
  for (auto& w : platform_.webviews_)
    if (w->window_label() == options_.label) w->mark_destroyed();
  if (events_.destroyed) events_.destroyed();
  return Status::ok();
}

Status MemoryWindow::maximize() {
  if (auto s = record("maximize"); !s) return s;
  if (!maximized_) {
    maximized_ = true;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::unmaximize() {
  if (auto s = record("unmaximize"); !s) return s;
  if (maximized_) {
    maximized_ = false;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::minimize() {
  if (auto s = record("minimize"); !s) return s;
  if (!minimized_) {
    minimized_ = true;
    // unminimize() does not give the focus back; that takes a call to focus().
    focused_ = false;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::unminimize() {
  if (auto s = record("unminimize"); !s) return s;
  if (minimized_) {
    minimized_ = false;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::set_fullscreen(bool fullscreen) {
  if (auto s = record(fullscreen ? "set_fullscreen true" : "set_fullscreen false"); !s) return s;
  if (fullscreen_ != fullscreen) {
    fullscreen_ = fullscreen;
    state_changed();
  }
  return Status::ok();
}

Status MemoryWindow::set_title(const std::string& title) {
  if (auto s = record("set_title " + title); !s) return s;
  title_ = title;
  return Status::ok();
}

Status MemoryWindow::set_inner_size(PhysicalSize size) {
  // The log holds the size asked for, before the limits are applied.
  if (auto s = record("set_inner_size " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
      !s)
    return s;
  if (min_size_) {
    size.width = std::max(size.width, min_size_->width);
    size.height = std::max(size.height, min_size_->height);
  }
  // Applied after the minimum, so the maximum wins a conflict: with a minimum width of 500 and a
  // maximum of 400, asking for 450 gives 500 and then 400.
  if (max_size_) {
    size.width = std::min(size.width, max_size_->width);
    size.height = std::min(size.height, max_size_->height);
  }
  // Compared after clamping: a window already at its maximum sends no event when asked to grow.
  if (!(size == size_)) {
    size_ = size;
    if (events_.resized) events_.resized(size_);
  }
  return Status::ok();
}

Status MemoryWindow::set_outer_position(PhysicalPosition p) {
  if (auto s = record("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y)); !s)
    return s;
  if (!(p == position_)) {
    position_ = p;
    if (events_.moved) events_.moved(p);
  }
  return Status::ok();
}

Status MemoryWindow::set_min_inner_size(std::optional<PhysicalSize> size) {
  if (auto s = record("set_min_inner_size"); !s) return s;
  // An empty value lifts the limit. The present size is left alone; limits act in the next
  // set_inner_size().
  min_size_ = size;
  return Status::ok();
}

Status MemoryWindow::set_max_inner_size(std::optional<PhysicalSize> size) {
  if (auto s = record("set_max_inner_size"); !s) return s;
  max_size_ = size;
  return Status::ok();
}

Status MemoryWindow::set_decorations(bool decorations) {
  if (auto s = record(decorations ? "set_decorations true" : "set_decorations false"); !s) return s;
  decorated_ = decorations;
  return Status::ok();
}

Status MemoryWindow::set_resizable(bool resizable) {
  if (auto s = record(resizable ? "set_resizable true" : "set_resizable false"); !s) return s;
  resizable_ = resizable;
  return Status::ok();
}

Status MemoryWindow::set_icon(const Icon& icon) {
  if (auto s = record("set_icon"); !s) return s;
  icon_ = icon;
  return Status::ok();
}

// Every window counts as being on the primary monitor, whatever its position.
std::optional<Monitor> MemoryWindow::current_monitor() const { return platform_.primary_monitor(); }

// Only logged, as is a resize drag; fire_moved() and fire_resized() play the movement itself.
Status MemoryWindow::start_move_drag() { return record("start_move_drag"); }

Status MemoryWindow::begin_resize_drag(ResizeEdge edge) {
  return record("begin_resize_drag " + std::to_string(int(edge)));
}

Theme MemoryWindow::theme() const {
  // The window's own choice comes first, then the application's, then the system's.
  if (forced_theme_) return *forced_theme_;
  if (platform_.app_theme) return *platform_.app_theme;
  return platform_.system_theme_;
}

Status MemoryWindow::set_theme(std::optional<Theme> theme) {
  if (auto s = record("set_theme"); !s) return s;
  forced_theme_ = theme;
  return Status::ok();
}

// Plays the user closing the window. Unlike request_close() it logs no request of its own, and it
// returns whether the window is gone: false after a refusal, when destroy() fails, or when it was
// already destroyed.
bool MemoryWindow::user_close() {
  if (!alive_) return false;
  bool allow = events_.close_requested ? events_.close_requested() : true;
  if (allow) destroy();
  return !alive_;
}

// The fire_ methods play changes that come from outside: they write no log entry and send their
// event even when the value is the same as before.
void MemoryWindow::fire_moved(PhysicalPosition p) {
  position_ = p;
  if (events_.moved) events_.moved(p);
}

void MemoryWindow::fire_resized(PhysicalSize s) {
  // Taken as given, without the minimum and maximum that set_inner_size() applies.
  size_ = s;
  if (events_.resized) events_.resized(s);
}

void MemoryWindow::fire_focus(bool focused) {
  focused_ = focused;
  if (focused && events_.focused) events_.focused();
  if (!focused && events_.blurred) events_.blurred();
}

void MemoryWindow::fire_scale_changed(double scale) {
  scale_ = scale;
  if (events_.scale_changed) events_.scale_changed(scale, size_);
}

void MemoryWindow::fire_theme_changed(Theme theme) {
  // The system theme is shared by all windows of the platform, but only this window gets the
  // event.
  platform_.system_theme_ = theme;
  // Reports the theme in effect, not the argument: a window forced to dark still reports dark when
  // the system turns light. The parameter hides the method of the same name, hence this->.
  if (events_.theme_changed) events_.theme_changed(this->theme());
}

// ---------------------------------------------------------------------------------------
// MemoryWebView

namespace {

class MemoryResponder : public SchemeResponder {
 public:
  // Shared between fetch() and the responder, so an answer that comes after fetch() has timed out
  // still has somewhere to go.
  struct State {
    std::mutex mutex;
    std::optional<SchemeResponse> response;
    bool answered = false;
  };
  MemoryResponder(MemoryPlatform& platform, std::shared_ptr<State> state)
      : platform_(platform), state_(std::move(state)) {}
  void respond(SchemeResponse response) override {
    // Like the real platform, the answer reaches the web view on the main thread.
    auto state = state_;
    platform_.post([state, r = std::move(response)]() mutable {
      std::lock_guard lock(state->mutex);
      // The first answer counts and later ones are dropped.
      if (state->answered) return;
      state->answered = true;
      state->response = std::move(r);
    });
  }

 private:
  MemoryPlatform& platform_;
  std::shared_ptr<State> state_;
};

}  // namespace

MemoryWebView::MemoryWebView(MemoryPlatform& platform, std::string window_label,
                             WebViewOptions options)
    : platform_(platform), window_label_(std::move(window_label)), options_(std::move(options)) {
  user_scripts_ = options_.user_scripts;
  url_ = options_.url;
}

Status MemoryWebView::load_url(const std::string& url) {
  platform_.record("webview " + options_.label + ": load_url " + url);
  if (!alive_) return Status::fail("webview destroyed");
  // Set before the callbacks, so they see the new address. Both run within this call, started
  // before loaded, and no page is fetched.
  url_ = url;
  if (options_.page_started) options_.page_started(url_);
  if (options_.page_loaded) options_.page_loaded(url_);
  return Status::ok();
}

Status MemoryWebView::reload() {
  platform_.record("webview " + options_.label + ": reload");
  if (!alive_) return Status::fail("webview destroyed");
  if (options_.page_started) options_.page_started(url_);
  if (options_.page_loaded) options_.page_loaded(url_);
  return Status::ok();
}

Status MemoryWebView::evaluate_script(const std::string& script,
                                      std::function<void(Result<std::string>)> done) {
  if (!alive_) return Status::fail("webview destroyed");
  scripts_.push_back(script);
  // The runner, when set, supplies the script's result; otherwise every script gives the text
  // null. The callback runs before this method returns.
  Result<std::string> result = runner_ ? runner_(script) : Result<std::string>("null");
  if (!result.is_ok() && !done) return Status::ok();
  if (done) done(std::move(result));
  return Status::ok();
}

Status MemoryWebView::add_user_script(const UserScript& script) {
  if (!alive_) return Status::fail("webview destroyed");
  user_scripts_.push_back(script);
  return Status::ok();
}

Status MemoryWebView::focus() {
  platform_.record("webview " + options_.label + ": focus");
  if (!alive_) return Status::fail("webview destroyed");
  return Status::ok();
}

Status MemoryWebView::set_preferred_color_scheme(Theme theme) {
  if (!alive_) return Status::fail("webview destroyed");
  color_scheme_ = theme;
  return Status::ok();
}

// Sends a request as a page would and waits for the answer. Empty means that the scheme is
// unknown, a screen dropped the request, or no answer came in time.
std::optional<SchemeResponse> MemoryWebView::fetch(const std::string& scheme, SchemeRequest request,
                                                   std::chrono::milliseconds timeout) {
  auto it = std::find_if(options_.schemes.begin(), options_.schemes.end(),
                         [&](const auto& s) { return s.first == scheme; });
  if (it == options_.schemes.end()) return std::nullopt;
  auto state = std::make_shared<MemoryResponder::State>();
  // Overwrites whatever label the caller filled in, so handlers see the web view that really
  // asked.
  request.webview_label = options_.label;
  for (const auto& [name, screen] : options_.scheme_screens) {
    if (name != scheme || !screen) continue;
    // The screen gets the request without its body and must decide from the rest.
    SchemeRequest head{request.method, request.uri, request.headers, {}, request.webview_label};
    SchemeScreening screening = screen(head);
    if (screening.kind == SchemeScreening::Kind::kAnswer) return std::move(screening.answer);
    if (screening.kind == SchemeScreening::Kind::kDrop) return std::nullopt;
    request.screened = std::move(screening.screened);
    // Zero means no limit. With a limit of 10, a body of 10 bytes passes; one of 11 is emptied and
    // flagged, and the handler is still called.
    if (screening.max_body && request.body.size() > screening.max_body) {
      request.body.clear();
      request.body_over_limit = true;
    }
  }
  it->second(std::move(request), std::make_shared<MemoryResponder>(platform_, state));
  // The answer arrives as a posted task, so the queue has to be drained while waiting. Other
  // queued tasks run here too.
  platform_.run_until(
      [&] {
        std::lock_guard lock(state->mutex);
        return state->answered;
      },
      timeout);
  // A late answer may be written at this moment, so the response is read under the lock as well.
  std::lock_guard lock(state->mutex);
  return state->response;
}

void MemoryWebView::post_message(const std::string& text) {
  if (options_.ipc_message) options_.ipc_message(text, url_);
}

// ---------------------------------------------------------------------------------------
// MemoryPlatform

MemoryPlatform::MemoryPlatform() : main_thread_(std::this_thread::get_id()) {
  // Gives primary_monitor(), and through it each window's current_monitor(), an answer from the
  // start.
  monitors_.push_back(Monitor{"memory-0", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0});
}

Status MemoryPlatform::init() {
  record("platform: init");
  if (init_error) return Status::fail(*init_error);
  return Status::ok();
}

int MemoryPlatform::run(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    // The calling thread becomes the main thread, and clearing the old quit code lets the platform
    // run again after a quit.
    main_thread_ = std::this_thread::get_id();
    quit_code_.reset();
  }
  record("platform: run");
  // Called directly, before the loop. If it quits, the loop returns at its first turn.
  if (ready) ready();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return quit_code_.has_value() || !tasks_.empty(); });
      // Checked ahead of the queue, so tasks still waiting at a quit are not run and stay queued.
      if (quit_code_) return *quit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Like the real loop: an exception stops at the loop's boundary.
    try {
      task();
    } catch (const std::exception& e) {
      if (failure_handler_)
        failure_handler_(e.what());
      else
        quit(101);
    }
  }
}

void MemoryPlatform::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    // The first code is kept, though each call is logged.
    if (!quit_code_) quit_code_ = exit_code;
  }
  // record() takes the mutex itself, so the block above has to release it first.
  record("platform: quit " + std::to_string(exit_code));
  cv_.notify_all();
}

std::optional<int> MemoryPlatform::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

void MemoryPlatform::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

bool MemoryPlatform::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

// Runs tasks until the queue is empty, including those that the tasks add, and returns how many
// ran. The lock is not held during a task, so it may post more. Unlike in run(), an exception goes
// on to the caller.
size_t MemoryPlatform::run_pending() {
  size_t n = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return n;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++n;
  }
}

bool MemoryPlatform::run_until(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
  // One deadline for all rounds, so a steady flow of tasks does not restart the timeout at each
  // wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tasks run before the first check, so even a timeout of zero handles what is already queued.
    run_pending();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // Only a new task ends the wait early. A condition that becomes true without one is noticed at
    // the deadline.
    if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) {
      // run_pending() locks the same mutex. The last pass picks up a task that arrived right at
      // the deadline.
      lock.unlock();
      run_pending();
      return done();
    }
  }
}

std::vector<std::string> MemoryPlatform::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemoryPlatform::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void MemoryPlatform::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

Result<std::shared_ptr<Window>> MemoryPlatform::create_window(const WindowOptions& options,
                                                              WindowEvents events) {
  record("platform: create_window " + options.label);
  // Checked after logging, so refused attempts show up in the log too.
  if (create_window_error) return Error{*create_window_error};
  auto w = std::make_shared<MemoryWindow>(*this, options, std::move(events));
  windows_.push_back(w);
  return std::shared_ptr<Window>(w);
}

Result<std::shared_ptr<WebView>> MemoryPlatform::create_webview(Window& window,
                                                                const WebViewOptions& options) {
  record("platform: create_webview " + options.label);
  if (create_webview_error) return Error{*create_webview_error};
  if (!window.is_alive()) return Error{"window destroyed"};
  // The label stored here is what ties the web view to its window when that is destroyed.
  auto w = std::make_shared<MemoryWebView>(*this, window.label(), options);
  webviews_.push_back(w);
  return std::shared_ptr<WebView>(w);
}

std::optional<Monitor> MemoryPlatform::primary_monitor() const {
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

Status MemoryPlatform::set_app_theme(std::optional<Theme> theme) {
  record("platform: set_app_theme");
  app_theme = theme;
  return Status::ok();
}

Status MemoryPlatform::set_clipboard_text(const std::string& text) {
  record("clipboard: set");
  // Counts down the failures still to play: at 2, two calls fail and the third stores the text.
  // Reading is not affected.
  if (clipboard_busy > 0) {
    --clipboard_busy;
    return Status::fail("the clipboard is held by another program");
  }
  clipboard = text;
  return Status::ok();
}

Result<std::optional<std::string>> MemoryPlatform::clipboard_text() {
  record("clipboard: get");
  return clipboard;
}

Status MemoryPlatform::open_uri(const std::string& uri) {
  record("platform: open_uri " + uri);
  if (open_uri_error) return Status::fail(*open_uri_error);
  opened_uris.push_back(uri);
  return Status::ok();
}

std::optional<std::filesystem::path> MemoryPlatform::known_folder(KnownFolder folder) const {
  auto it = folders.find(folder);
  if (it == folders.end()) return std::nullopt;
  return it->second;
}

Status MemoryPlatform::spawn_detached(const std::filesystem::path& program,
                                      const std::vector<std::string>& args,
                                      const std::filesystem::path& cwd) {
  record("platform: spawn " + program.string());
  if (spawn_error) return Status::fail(*spawn_error);
  // No process is started; the request is kept for the caller to look at.
  spawned.push_back({program, args, cwd});
  return Status::ok();
}

// Returns to its caller instead of ending the process, so the code after the call goes on running.
void MemoryPlatform::exit_now(int code) {
  record("platform: exit_now " + std::to_string(code));
  exit_now_codes.push_back(code);
}

MemoryWindow* MemoryPlatform::window(const std::string& label) const {
  // Searched from the newest, because destroyed windows stay in the list: a label used again finds
  // the latest window. The platform keeps ownership of the result.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->label() == label) return it->get();
  return nullptr;
}

MemoryWebView* MemoryPlatform::webview(const std::string& label) const {
  for (auto it = webviews_.rbegin(); it != webviews_.rend(); ++it)
    if ((*it)->label() == label) return it->get();
  return nullptr;
}

}  // namespace tovemark::platform
