// The window-state service as the window factory reaches it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/service.h"
#include "window/platform_window.h"
#include "window/window_state.h"

namespace tovemark::window {

// Owns one WindowStateStore, which itself knows nothing of App or platform::Window.
class WindowStateService final : public Service {
 public:
  explicit WindowStateService(WindowStateSettings settings);
  Status init(App& app, const Json& config) override;
  void on_window_created(App& app, platform::Window& window) override;
  void on_window_event(App& app, const std::string& label, const WindowEvent& event) override;
  void on_exit(App& app) override;

  // Dereferences the pointer without a check, so state_ must be filled before the first call.
  WindowStateStore& state() { return *state_; }

 private:
  std::shared_ptr<PlatformWindow> find(const std::string& label);

  WindowStateSettings settings_;
  std::unique_ptr<WindowStateStore> state_;
  std::mutex windows_lock_;
  // Shared ownership: an entry here keeps its window object alive until it is removed.
  std::vector<std::shared_ptr<PlatformWindow>> windows_;
};

}  // namespace tovemark::window
