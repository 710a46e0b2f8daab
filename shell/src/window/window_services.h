// The window-state service as the window factory reaches it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main/app.h"
#include "main/service.h"
#include "window/platform_window.h"
#include "window/window_state.h"

namespace tovemark::window {

class WindowStatePlugin final : public Service {
 public:
  explicit WindowStatePlugin(WindowStateSettings settings);
  std::string name() const override { return "window-state"; }
  Status init(App& app, const Json& config) override;
  void on_window_created(App& app, platform::Window& window) override;
  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override;
  void on_exit(App& app) override;

  // Window events (main thread).
  void window_moved(const std::string& label, PhysicalPosition position);
  void window_close_requested(const std::string& label);
  void window_destroyed(const std::string& label);

  WindowStateService& state() { return *state_; }

 private:
  std::shared_ptr<PlatformWindow> find(const std::string& label);

  WindowStateSettings settings_;
  std::unique_ptr<WindowStateService> state_;
  std::mutex windows_lock_;
  std::vector<std::shared_ptr<PlatformWindow>> windows_;
};

}  // namespace tovemark::window
