// The window "main": created hidden and frameless from its record, filled by one web
// view on the page, its events sent to the page, closing ending the process.
#pragma once

#include <functional>
#include <string>

#include "core/app.h"
#include "window/window_bridge.h"

namespace tovemark::window {

class MainWindowFactory final : public WindowFactory {
 public:
  MainWindowFactory();
  Status create(App& app, const WindowConfig& config) override;

 private:
  std::shared_ptr<WindowRegistry> registry_;
  bool commands_offered_ = false;
};

// The web view's start URL for the configured page path.
std::string start_url(const std::string& page);

// Sends a window event ("window://" + kind) to the page of window `label`.
void emit_window_event(App& app, const std::string& label, const std::string& kind,
                       const Json& payload);

}  // namespace tovemark::window
