// A window for unit tests: holds its state, records every operation in order, and can
// be told to fail one call.
#pragma once

#include <string>
#include <vector>

#include "window/window_state.h"

namespace tovemark::window {

// The query methods read the public fields and the operations write them, so a test can prepare or
// inspect any state directly. An operation that fails is neither recorded in calls nor applied,
// and queries leave no record at all.
class FakeStateWindow : public StateWindow {
 public:
  explicit FakeStateWindow(std::string label) : label_(std::move(label)) {}

  std::string label_;
  bool maximized = false, visible = false, decorated = false, fullscreen = false;
  PhysicalSize size{1200, 800};
  PhysicalPosition position{0, 0};
  // An empty scale stands for a window on no monitor; set_logical_size then converts with a factor
  // of 1.
  std::optional<double> scale = 1.0;
  std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080, 1.0}};
  std::vector<std::string> calls;
  // Compared with the bare name passed to failing() or recorded by op(), which can differ from the
  // method's name: set_logical_size answers to "set_size" and current_monitor_scale to
  // "current_monitor". While it is empty, nothing fails.
  std::string fail_call;  // the name of a call that fails with "runtime error: boom"

  std::string label() const override { return label_; }
  Result<bool> is_maximized() override { return q("is_maximized", maximized); }
  Result<bool> is_visible() override { return q("is_visible", visible); }
  Result<bool> is_decorated() override { return q("is_decorated", decorated); }
  Result<bool> is_fullscreen() override { return q("is_fullscreen", fullscreen); }
  Result<PhysicalSize> inner_size() override {
    if (failing("inner_size")) return Error{"runtime error: boom"};
    return size;
  }
  Result<PhysicalPosition> outer_position() override {
    if (failing("outer_position")) return Error{"runtime error: boom"};
    return position;
  }
  Result<std::optional<double>> current_monitor_scale() override {
    if (failing("current_monitor")) return Error{"runtime error: boom"};
    return scale;
  }
  Result<std::vector<MonitorInfo>> available_monitors() override {
    if (failing("available_monitors")) return Error{"runtime error: boom"};
    return monitors;
  }
  Status set_decorations(bool on) override {
    return op("set_decorations " + std::string(on ? "true" : "false"), [&] { decorated = on; });
  }
  Status set_logical_size(double w, double h) override {
    // The record keeps the logical size, while the field receives physical pixels with the
    // fraction cut off. At scale 1.5, 801 by 601 is recorded as "set_size 801x601" and stored as
    // 1201 by 901.
    return op("set_size " + num(w) + "x" + num(h), [&] {
      size = {static_cast<uint32_t>(w * scale.value_or(1)),
              static_cast<uint32_t>(h * scale.value_or(1))};
    });
  }
  Status set_outer_position(int32_t x, int32_t y) override {
    return op("set_position " + std::to_string(x) + "," + std::to_string(y), [&] {
      position = {x, y};
    });
  }
  Status maximize() override {
    return op("maximize", [&] { maximized = true; });
  }
  Status set_fullscreen(bool on) override {
    return op("set_fullscreen " + std::string(on ? "true" : "false"), [&] { fullscreen = on; });
  }
  Status show() override {
    return op("show", [&] { visible = true; });
  }
  Status set_focus() override {
    return op("set_focus", [] {});
  }

 private:
  // std::to_string writes six decimals, so trailing zeros are cut and then a bare point: 800 goes
  // from "800.000000" through "800." to "800", and 800.5 stays "800.5". The point protects the
  // zeros of the whole number.
  static std::string num(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  bool failing(const std::string& name) { return !fail_call.empty() && fail_call == name; }
  Result<bool> q(const std::string& name, bool v) {
    if (failing(name)) return Error{"runtime error: boom"};
    return v;
  }
  template <typename F>
  Status op(const std::string& call, F f) {
    // Arguments follow the first space, so "set_position 5,6" is checked as "set_position".
    // Without a space, find gives npos and substr takes the whole text.
    const std::string name = call.substr(0, call.find(' '));
    if (failing(name)) return Status::fail("runtime error: boom");
    calls.push_back(call);
    f();
    return {};
  }
};

}  // namespace tovemark::window
