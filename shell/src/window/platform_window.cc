/*
 * Carries window reads and changes from whichever thread calls to the main thread, and waits there
 * for the answer. Reads go through query and changes through op; both use on_main, check that the
 * window is still alive and turn failures into "runtime error: " texts. Calls made on the main
 * thread run directly. The wait is bounded, so a stopped event loop gives an error and not a hang.
 */
#include "window/platform_window.h"

#include <chrono>
#include <cmath>
#include <future>

namespace tovemark::window {

namespace {

using namespace std::chrono_literals;

// The main thread should answer at once; a loop that has stopped never will.
constexpr auto kMainThreadWait = 30s;

// An empty platform name becomes an absent one, so callers need not tell the two apart.
MonitorDescription describe(const platform::Monitor& m) {
  MonitorDescription d;
  if (!m.name.empty()) d.name = m.name;
  d.geometry = {m.position.x, m.position.y, m.size.width, m.size.height, m.scale_factor};
  return d;
}

// Runs `f` on the main thread and hands back what it returned.
template <typename R, typename F>
std::optional<R> on_main(platform::Platform& p, F f) {
  // Posting from the main thread and then waiting would block the very thread that has to run the
  // task.
  if (p.is_main_thread()) return f();
  // Shared between this call and the posted task: after a timeout this side returns, and a task
  // that runs late still needs a live promise to fill.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  p.post([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  // Giving up does not withdraw the task. It may still run later, so an empty result means "no
  // answer in time", not "nothing was done", and whatever f captured must still be valid then.
  if (future.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

const char* kNoLoop = "the event loop did not answer";
const char* kGone = "the window has been destroyed";

}  // namespace

std::string runtime_error(const std::string& failure) { return "runtime error: " + failure; }

// Two layers of failure meet here: the outer optional says whether the loop answered, the inner
// Result what the window said. An Error returned by f is passed on as it is, so f has to add the
// runtime_error prefix itself.
template <typename T, typename F>
Result<T> PlatformWindow::query(F f) {
  // The task captures this copy and not the PlatformWindow, so it can still run after the call has
  // given up.
  auto w = window_;
  auto r = on_main<Result<T>>(platform_, [w, f = std::move(f)]() -> Result<T> {
    // Checked inside the task, on the same thread and directly before the use; a check made by the
    // caller could be out of date by the time the task runs.
    if (!w->is_alive()) return Error{runtime_error(kGone)};
    return f(*w);
  });
  if (!r) return Error{runtime_error(kNoLoop)};
  return std::move(*r);
}

// The counterpart of query for changes, with one difference: a failure from f gets its prefix
// here, so "no display" becomes "runtime error: no display" and f must return the bare text.
template <typename F>
Status PlatformWindow::op(F f) {
  auto w = window_;
  auto r = on_main<Status>(platform_, [w, f = std::move(f)]() -> Status {
    if (!w->is_alive()) return Status::fail(runtime_error(kGone));
    Status st = f(*w);
    if (!st) return Status::fail(runtime_error(st.error()));
    return st;
  });
  if (!r) return Status::fail(runtime_error(kNoLoop));
  return *r;
}

// As in the other reads, false and failure are different answers: a destroyed window gives an
// Error, so test the Result before using its value.
Result<bool> PlatformWindow::is_maximized() {
  return query<bool>([](platform::Window& w) { return w.is_maximized(); });
}
Result<bool> PlatformWindow::is_visible() {
  return query<bool>([](platform::Window& w) { return w.is_visible(); });
}
Result<bool> PlatformWindow::is_decorated() {
  return query<bool>([](platform::Window& w) { return w.is_decorated(); });
}
Result<bool> PlatformWindow::is_fullscreen() {
  return query<bool>([](platform::Window& w) { return w.is_fullscreen(); });
}
Result<bool> PlatformWindow::is_minimized() {
  return query<bool>([](platform::Window& w) { return w.is_minimized(); });
}
Result<bool> PlatformWindow::is_focused() {
  return query<bool>([](platform::Window& w) { return w.is_focused(); });
}
Result<bool> PlatformWindow::is_resizable() {
  return query<bool>([](platform::Window& w) { return w.is_resizable(); });
}
Result<bool> PlatformWindow::is_maximizable() {
  return query<bool>([](platform::Window& w) { return w.is_maximizable(); });
}
Result<bool> PlatformWindow::is_minimizable() {
  return query<bool>([](platform::Window& w) { return w.is_minimizable(); });
}
Result<bool> PlatformWindow::is_closable() {
  return query<bool>([](platform::Window& w) { return w.is_closable(); });
}
Result<std::string> PlatformWindow::title() {
  return query<std::string>([](platform::Window& w) { return w.title(); });
}
Result<double> PlatformWindow::scale_factor() {
  return query<double>([](platform::Window& w) { return w.scale_factor(); });
}

Result<std::string> PlatformWindow::theme() {
  return query<std::string>([](platform::Window& w) {
    // The same two words that the theme-changed event carries to the page.
    return std::string(w.theme() == platform::Theme::Dark ? "dark" : "light");
  });
}

Result<PhysicalSize> PlatformWindow::inner_size() {
  return query<PhysicalSize>([](platform::Window& w) { return w.inner_size(); });
}
Result<PhysicalSize> PlatformWindow::outer_size() {
  return query<PhysicalSize>([](platform::Window& w) { return w.outer_size(); });
}
Result<PhysicalPosition> PlatformWindow::outer_position() {
  return query<PhysicalPosition>([](platform::Window& w) { return w.outer_position(); });
}
Result<PhysicalPosition> PlatformWindow::inner_position() {
  return query<PhysicalPosition>([](platform::Window& w) { return w.inner_position(); });
}

// A window on no monitor is a success with an empty optional; an Error means that the window or
// the loop did not answer.
Result<std::optional<double>> PlatformWindow::current_monitor_scale() {
  return query<std::optional<double>>([](platform::Window& w) -> std::optional<double> {
    auto m = w.current_monitor();
    if (!m) return std::nullopt;
    return m->scale_factor;
  });
}

Result<std::optional<MonitorDescription>> PlatformWindow::current_monitor() {
  return query<std::optional<MonitorDescription>>(
      [](platform::Window& w) -> std::optional<MonitorDescription> {
        auto m = w.current_monitor();
        if (!m) return std::nullopt;
        return describe(*m);
      });
}

Result<std::optional<MonitorDescription>> PlatformWindow::primary_monitor() {
  // Captured by reference in place of this; the platform has to outlive any task still queued. The
  // window itself is not used, but going through query means the call fails once the window is
  // destroyed.
  auto& p = platform_;
  return query<std::optional<MonitorDescription>>(
      [&p](platform::Window&) -> std::optional<MonitorDescription> {
        auto m = p.primary_monitor();
        if (!m) return std::nullopt;
        return describe(*m);
      });
}

Result<std::vector<MonitorDescription>> PlatformWindow::monitors() {
  auto& p = platform_;
  return query<std::vector<MonitorDescription>>([&p](platform::Window&) {
    std::vector<MonitorDescription> out;
    for (const auto& m : p.available_monitors()) out.push_back(describe(m));
    return out;
  });
}

Result<std::vector<MonitorInfo>> PlatformWindow::available_monitors() {
  auto all = monitors();
  // The text already has its prefix from query, so it is passed on unchanged.
  if (!all) return Error{all.error()};
  std::vector<MonitorInfo> out;
  for (const auto& m : all.value()) out.push_back(m.geometry);
  return out;
}

Result<PhysicalPosition> PlatformWindow::cursor_position() {
  auto& p = platform_;
  return query<PhysicalPosition>([&p](platform::Window&) -> Result<PhysicalPosition> {
    auto c = p.cursor_position();
    // Prefixed by hand, because query adds nothing to an error that comes from its function.
    if (!c) return Error{runtime_error("the cursor position is not available")};
    return *c;
  });
}

Status PlatformWindow::set_decorations(bool on) {
  return op([on](platform::Window& w) { return w.set_decorations(on); });
}

// The largest width or height a window can have on X11 and Windows.
constexpr uint32_t kMaxWindowExtent = 32767;

Status PlatformWindow::set_logical_size(double width, double height) {
  return op([width, height](platform::Window& w) {
    // The scale is read in the same task that sets the size, so it is the one in force at that
    // moment.
    const double s = w.scale_factor();
    // Whatever the caller's numbers, the pixels stay within what a window can have.
    auto px = [s](double v) {
      // At scale 1.5 a width of 800 gives 1200 pixels. At scale 1, 40000 is cut to 32767 and -5
      // becomes 0. The limits come before the cast because converting a double outside the range
      // of uint32_t is undefined.
      const double p = std::round(v * s);
      if (!(p > 0)) return uint32_t{0};  // also NaN
      return static_cast<uint32_t>(std::min(p, double(kMaxWindowExtent)));
    };
    return w.set_inner_size({px(width), px(height)});
  });
}

// Unlike set_logical_size this does no scaling: x and y are handed to the window as they are.
Status PlatformWindow::set_outer_position(int32_t x, int32_t y) {
  return op([x, y](platform::Window& w) { return w.set_outer_position({x, y}); });
}

Status PlatformWindow::maximize() {
  return op([](platform::Window& w) { return w.maximize(); });
}
Status PlatformWindow::unmaximize() {
  return op([](platform::Window& w) { return w.unmaximize(); });
}
Status PlatformWindow::minimize() {
  return op([](platform::Window& w) { return w.minimize(); });
}
Status PlatformWindow::set_fullscreen(bool on) {
  return op([on](platform::Window& w) { return w.set_fullscreen(on); });
}
Status PlatformWindow::show() {
  return op([](platform::Window& w) { return w.show(); });
}
// The platform's own request to come forward; a refusal leaves the window where it is.
Status PlatformWindow::set_focus() {
  return op([](platform::Window& w) { return w.focus(); });
}
// Success means only that the request was made. The close handler may keep the window open, for
// instance when the page listens for the request, so the window can still be alive afterwards.
Status PlatformWindow::request_close() {
  return op([](platform::Window& w) { return w.request_close(); });
}
// Later calls on this object then fail the alive check in query and op and return the "destroyed"
// text; a second destroy does too.
Status PlatformWindow::destroy() {
  return op([](platform::Window& w) { return w.destroy(); });
}
Status PlatformWindow::start_dragging() {
  return op([](platform::Window& w) { return w.start_move_drag(); });
}

}  // namespace tovemark::window
