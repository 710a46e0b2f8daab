// A platform window as the window commands and the window-state service see it: every
// call may come from a worker thread and is carried to the main thread, where the
// platform window lives; the caller waits for the reply.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "window/window_commands.h"

namespace tovemark::window {

class PlatformWindow final : public CommandWindow {
 public:
  PlatformWindow(platform::Platform& platform, std::shared_ptr<platform::Window> window)
      : platform_(platform), window_(std::move(window)), label_(window_->label()) {}

  std::string label() const override { return label_; }
  Outcome<bool> is_maximized() override;
  Outcome<bool> is_visible() override;
  Outcome<bool> is_decorated() override;
  Outcome<bool> is_fullscreen() override;
  Outcome<PhysicalSize> inner_size() override;
  Outcome<PhysicalPosition> outer_position() override;
  Outcome<std::optional<double>> current_monitor_scale() override;
  Outcome<std::vector<MonitorInfo>> available_monitors() override;
  Status set_decorations(bool on) override;
  Status set_logical_size(double width, double height) override;
  Status set_outer_position(int32_t x, int32_t y) override;
  Status maximize() override;
  Status set_fullscreen(bool on) override;
  Status show() override;
  Status set_focus() override;

  Outcome<std::string> theme() override;
  Outcome<bool> is_minimized() override;
  Outcome<bool> is_focused() override;
  Outcome<bool> is_resizable() override;
  Outcome<bool> is_maximizable() override;
  Outcome<bool> is_minimizable() override;
  Outcome<bool> is_closable() override;
  Outcome<std::string> title() override;
  Outcome<double> scale_factor() override;
  Outcome<PhysicalPosition> inner_position() override;
  Outcome<PhysicalSize> outer_size() override;
  Outcome<PhysicalPosition> cursor_position() override;
  Outcome<std::vector<MonitorDescription>> monitors() override;
  Outcome<std::optional<MonitorDescription>> current_monitor() override;
  Outcome<std::optional<MonitorDescription>> primary_monitor() override;
  Status unmaximize() override;
  Status minimize() override;
  Status request_close() override;
  Status destroy() override;
  Status start_dragging() override;

  platform::Window& raw() { return *window_; }

 private:
  template <typename T, typename F>
  Outcome<T> query(F f);
  template <typename F>
  Status op(F f);

  platform::Platform& platform_;
  std::shared_ptr<platform::Window> window_;
  std::string label_;
};

// Window-layer failures reach the page as "runtime error: …".
std::string runtime_error(const std::string& failure);

}  // namespace tovemark::window
