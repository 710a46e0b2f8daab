// "plugin:window|…": the window commands the page may call, their arguments, answers
// and error texts; and the window events with their payloads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "window/window_state.h"

namespace tovemark::window {

struct MonitorDescription {
  std::optional<std::string> name;
  MonitorInfo geometry;
};

// Everything the commands ask of a window. Failures carry "runtime error: …".
class CommandWindow : public StateWindow {
 public:
  virtual Result<std::string> theme() = 0;  // "light" or "dark"
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<bool> is_maximizable() = 0;
  virtual Result<bool> is_minimizable() = 0;
  virtual Result<bool> is_closable() = 0;
  virtual Result<std::string> title() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  virtual Result<std::vector<MonitorDescription>> monitors() = 0;
  virtual Result<std::optional<MonitorDescription>> current_monitor() = 0;
  virtual Result<std::optional<MonitorDescription>> primary_monitor() = 0;
  virtual Status unmaximize() = 0;
  virtual Status minimize() = 0;
  virtual Status request_close() = 0;  // close-requested first; a listener decides
  virtual Status destroy() = 0;
  virtual Status start_dragging() = 0;
};

using FindCommandWindow = std::function<std::shared_ptr<CommandWindow>(const std::string& label)>;

// Runs one window command (the name after "plugin:window|"). Nothing when the service
// has no such command.
std::optional<Result<nlohmann::json>> run_window_command(const std::string& command,
                                                         const nlohmann::json& args,
                                                         const std::string& calling_label,
                                                         const FindCommandWindow& find);

// Every command run_window_command knows, in name order.
std::vector<std::string> window_command_names();

inline constexpr const char* kWindowNotFound = "window not found";

// The window events: the prefix and kind, and their payloads.
inline constexpr const char* kWindowEventPrefix = "window://";
std::string window_event_name(const std::string& kind);
nlohmann::json resize_payload(PhysicalSize size);
nlohmann::json move_payload(PhysicalPosition position);
nlohmann::json scale_change_payload(double scale_factor, PhysicalSize size);

}  // namespace tovemark::window
