// The window "main": created hidden and frameless from its record, filled by one web
// view on the page, its events sent to the page, closing ending the process.
#pragma once

#include <functional>
#include <string>

#include "main/app.h"

namespace tovemark::window {

// Whether the page listens for `event` on the window `label`.
using CloseListenerProbe =
    std::function<bool(App& app, const std::string& label, const std::string& event)>;

class MainWindowFactory final : public WindowFactory {
 public:
  explicit MainWindowFactory(CloseListenerProbe probe);
  Status create(App& app, const WindowConfig& config) override;

 private:
  CloseListenerProbe probe_;
};

// The web view's start URL for the configured page path.
std::string start_url(const std::string& page);

// Sends a window event ("window://" + kind) to the page of window `label`.
void emit_window_event(App& app, const std::string& label, const std::string& kind, const Json& payload);

}  // namespace tovemark::window
