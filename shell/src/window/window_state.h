// Window-state persistence: the saved record per window label, the ".window-state.json"
// file, and applying a record to a live window.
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

#include "window/outcome.h"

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

struct WindowState {
  double width = 0;
  double height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  // The default record counts as no saved state.
  bool is_default() const;
  bool operator==(const WindowState&) const = default;
};

using StateMap = std::map<std::string, WindowState>;

inline constexpr const char* kStateFileName = ".window-state.json";

// The file text: pretty-printed, two blanks per level, floats in their shortest
// round-trip form with ".0" on whole numbers, no line break at the end.
std::string encode_state_file(const StateMap& map);
// A record may be an object of the ten members or an array of the ten values in
// field order. Anything damaged yields nothing.
std::optional<StateMap> parse_state_file(const std::string& text);

// Reads the file; a missing, unreadable or damaged file reads as an empty map.
StateMap read_state_file(const std::filesystem::path& file);
// Writes through a temporary file renamed over the old one, so a failed write keeps
// the previous file. Creates the folder and its parents.
Status write_state_file(const std::filesystem::path& file, const StateMap& map);

struct MonitorInfo {
  int32_t x = 0;  // physical
  int32_t y = 0;
  uint32_t width = 0;  // physical
  uint32_t height = 0;
  double scale_factor = 1.0;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
};

// What the window-state service needs of one window. Each call may fail with the
// window layer's error text; called from any thread.
class StateWindow {
 public:
  virtual ~StateWindow() = default;
  virtual std::string label() const = 0;
  virtual Outcome<bool> is_maximized() = 0;
  virtual Outcome<bool> is_visible() = 0;
  virtual Outcome<bool> is_decorated() = 0;
  virtual Outcome<bool> is_fullscreen() = 0;
  virtual Outcome<PhysicalSize> inner_size() = 0;
  virtual Outcome<PhysicalPosition> outer_position() = 0;
  // Scale factor of the monitor the window is on; nothing when it is on none.
  virtual Outcome<std::optional<double>> current_monitor_scale() = 0;
  virtual Outcome<std::vector<MonitorInfo>> available_monitors() = 0;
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

class WindowStateService {
 public:
  // `file` is empty when the roaming folder cannot be resolved.
  // `open_windows` lists the windows that are open now (for save).
  using OpenWindows = std::function<std::vector<std::shared_ptr<StateWindow>>()>;
  WindowStateService(std::optional<std::filesystem::path> file, uint32_t flags,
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
    WindowStateService& service,
    const std::function<std::shared_ptr<StateWindow>(const std::string&)>& find,
    const std::string& label, uint64_t flags);
Status save_window_state_command(WindowStateService& service, uint64_t flags);

}  // namespace tovemark::window
