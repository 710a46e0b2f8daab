// Window-state persistence: reading a live window into its saved record, applying a record
// to a live window, and the service that keeps the records in the state file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"
#include "window/state_file.h"

namespace tovemark::window {

namespace state_flags {
constexpr uint32_t kSize = 1;
constexpr uint32_t kPosition = 2;
constexpr uint32_t kMaximized = 4;
constexpr uint32_t kVisible = 8;
constexpr uint32_t kDecorations = 16;
constexpr uint32_t kFullscreen = 32;
constexpr uint32_t kAll = 63;
}  // namespace state_flags

struct MonitorInfo {
  int32_t x = 0;  // physical
  int32_t y = 0;
  uint32_t width = 0;  // physical
  uint32_t height = 0;
  double scale_factor = 1.0;
};

using platform::PhysicalPosition;
using platform::PhysicalSize;

// What the window-state service needs of one window. Each call may fail with the
// window layer's error text; called from any thread.
class StateWindow {
 public:
  virtual ~StateWindow() = default;
  virtual std::string label() const = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  // Scale factor of the monitor the window is on; nothing when it is on none.
  virtual Result<std::optional<double>> current_monitor_scale() = 0;
  virtual Result<std::vector<MonitorInfo>> available_monitors() = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_logical_size(double width, double height) = 0;
  virtual Status set_outer_position(int32_t x, int32_t y) = 0;
  virtual Status maximize() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
};

// The window's present state as far as the flags ask; each field is filled only when
// its query ran. `error` holds the first failing query, which stopped the reading.
struct StateReading {
  std::optional<bool> maximized;  // also read for SIZE, to skip a maximized size
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  std::optional<bool> visible;
  std::optional<double> width, height;
  std::optional<PhysicalPosition> position;
  std::optional<std::string> error;
};

StateReading read_window(StateWindow& window, uint32_t flags);
// Update: the reading into a record; a maximized window keeps its earlier size and
// position.
void apply_reading(const StateReading& reading, uint32_t flags, WindowState& record);

// Whether a monitor is as large as the saved logical size (any size when none is listed).
bool size_fits_a_monitor(const WindowState& record, const std::vector<MonitorInfo>& monitors);
// Whether the saved rectangle has a corner on the monitor.
bool rect_meets_monitor(const WindowState& record, const MonitorInfo& monitor);

// Nearest whole number, halves away from zero, below 0 counts as 0.
uint32_t round_to_pixels(double v);

struct WindowStateSettings {
  uint32_t flags = state_flags::kAll;
  std::vector<std::string> no_auto_restore;  // not restored when created
  std::vector<std::string> denylist;         // not tracked at all
  std::string filename = kStateFileName;
};

class WindowStateStore {
 public:
  // `file` is empty when the roaming folder cannot be resolved.
  // `open_windows` lists the windows that are open now (for save).
  using OpenWindows = std::function<std::vector<std::shared_ptr<StateWindow>>()>;
  WindowStateStore(std::optional<std::filesystem::path> file, uint32_t flags,
                   std::vector<std::string> no_auto_restore, OpenWindows open_windows,
                   std::vector<std::string> denylist = {});

  // Hooks of the window layer (main thread).
  void on_window_created(StateWindow& window);
  void on_moved(const std::string& label, PhysicalPosition position);
  void on_close_requested(StateWindow& window);
  void on_exit();

  // Restore: applies the saved record of the window's label.
  Status restore(StateWindow& window, uint32_t flags);
  Status save(uint32_t flags);

  uint32_t flags() const { return flags_; }
  std::optional<WindowState> record(const std::string& label) const;
  StateMap snapshot() const;

 private:
  bool denied(const std::string& label) const;

  std::optional<std::filesystem::path> file_;
  uint32_t flags_;
  std::vector<std::string> no_auto_restore_;
  std::vector<std::string> denylist_;
  OpenWindows open_windows_;
  mutable std::mutex mutex_;
  StateMap map_;
};

// The two page commands: argument checks and their texts. `find` returns the open
// window with the label or nothing.
std::string invalid_flags_text(uint64_t flags);
Status restore_state_command(
    WindowStateStore& service,
    const std::function<std::shared_ptr<StateWindow>(const std::string&)>& find,
    const std::string& label, uint64_t flags);
Status save_window_state_command(WindowStateStore& service, uint64_t flags);

}  // namespace tovemark::window
