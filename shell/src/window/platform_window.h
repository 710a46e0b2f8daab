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
  Result<bool> is_maximized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<bool> is_fullscreen() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<std::optional<double>> current_monitor_scale() override;
  Result<std::vector<MonitorInfo>> available_monitors() override;
  Status set_decorations(bool on) override;
  Status set_logical_size(double width, double height) override;
  Status set_outer_position(int32_t x, int32_t y) override;
  Status maximize() override;
  Status set_fullscreen(bool on) override;
  Status show() override;
  Status set_focus() override;

  Result<std::string> theme() override;
  Result<bool> is_minimized() override;
  Result<bool> is_focused() override;
  Result<bool> is_resizable() override;
  Result<bool> is_maximizable() override;
  Result<bool> is_minimizable() override;
  Result<bool> is_closable() override;
  Result<std::string> title() override;
  Result<double> scale_factor() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> cursor_position() override;
  Result<std::vector<MonitorDescription>> monitors() override;
  Result<std::optional<MonitorDescription>> current_monitor() override;
  Result<std::optional<MonitorDescription>> primary_monitor() override;
  Status unmaximize() override;
  Status minimize() override;
  Status request_close() override;
  Status destroy() override;
  Status start_dragging() override;

  platform::Window& raw() { return *window_; }

 private:
  template <typename T, typename F>
  Result<T> query(F f);
  template <typename F>
  Status op(F f);

  platform::Platform& platform_;
  std::shared_ptr<platform::Window> window_;
  std::string label_;
};

// Window-layer failures reach the page as "runtime error: …".
std::string runtime_error(const std::string& failure);

}  // namespace tovemark::window
