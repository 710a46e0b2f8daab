// The window "main": created hidden and frameless from its record, filled by one web
// view on the page, its events sent to the page, closing ending the process.
#pragma once

#include <chrono>
#include <deque>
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

// The page is loaded afresh when its web process ends, up to kMaxPageRestarts times within
// kPageRestartSpan; one more end within that span is fatal.
inline constexpr int kMaxPageRestarts = 3;
inline constexpr std::chrono::seconds kPageRestartSpan{60};

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // True when the page may be loaded again after an end at `now`.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};

// The web view's start URL for the configured page path.
std::string start_url(const std::string& page);

// Sends a window event ("window://" + kind) to the page of window `label`.
void emit_window_event(App& app, const std::string& label, const std::string& kind,
                       const Json& payload);

}  // namespace tovemark::window
