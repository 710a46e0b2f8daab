/*
 * Checks command dispatch, answers, error texts and event payloads against an in-memory window.
 * Window satisfies the CommandWindow interface and keeps its changeable state in the member f,
 * which the tests set up and inspect directly. Each command test hands run_window_command a find
 * lambda in place of the registry, then compares the resulting JSON or the exact error text. No
 * real window or bridge is involved.
 */
#include "window/window_commands.h"

#include <gtest/gtest.h>

#include "window/testing/fake_state_window.h"

namespace tovemark::window {
namespace {

using nlohmann::json;

// Adds state for queries that StateWindow does not have. It is still no CommandWindow, so it
// cannot be passed to a handler itself; Window wraps it for that.
class FakeCommandWindow : public FakeStateWindow {
 public:
  using FakeStateWindow::FakeStateWindow;
  bool resizable = true, minimized = false;
  std::string theme_value = "light";
};

// Wraps the fake instead of inheriting from it: FakeStateWindow and CommandWindow each bring their
// own StateWindow base, so deriving from both would leave the pure methods on the CommandWindow
// side without an implementation. The methods shared with StateWindow forward to f and so obey
// fail_call and the call record.
struct Window final : CommandWindow {
  FakeCommandWindow f{"main"};
  std::string label() const override { return f.label(); }
  Result<bool> is_maximized() override { return f.is_maximized(); }
  Result<bool> is_visible() override { return f.is_visible(); }
  Result<bool> is_decorated() override { return f.is_decorated(); }
  Result<bool> is_fullscreen() override { return f.is_fullscreen(); }
  Result<PhysicalSize> inner_size() override { return f.inner_size(); }
  Result<PhysicalPosition> outer_position() override { return f.outer_position(); }
  Result<std::optional<double>> current_monitor_scale() override {
    return f.current_monitor_scale();
  }
  Result<std::vector<MonitorInfo>> available_monitors() override { return f.available_monitors(); }
  Status set_decorations(bool on) override { return f.set_decorations(on); }
  Status set_logical_size(double w, double h) override { return f.set_logical_size(w, h); }
  Status set_outer_position(int32_t x, int32_t y) override { return f.set_outer_position(x, y); }
  Status maximize() override { return f.maximize(); }
  Status set_fullscreen(bool on) override { return f.set_fullscreen(on); }
  Status show() override { return f.show(); }
  Status set_focus() override { return f.set_focus(); }
  Result<std::string> theme() override { return f.theme_value; }
  Result<bool> is_minimized() override { return f.minimized; }
  Result<bool> is_focused() override { return false; }
  Result<bool> is_resizable() override { return f.resizable; }
  Result<bool> is_maximizable() override { return true; }
  Result<bool> is_minimizable() override { return true; }
  Result<bool> is_closable() override { return true; }
  Result<std::string> title() override { return std::string("Tovemark"); }
  // Fixed, and independent of f.scale, which starts at 1.0 and serves current_monitor_scale and
  // set_logical_size.
  Result<double> scale_factor() override { return 1.5; }
  Result<PhysicalPosition> inner_position() override { return PhysicalPosition{1, 2}; }
  // The same as the inner size, so a fail_call of "inner_size" makes both queries fail.
  Result<PhysicalSize> outer_size() override { return f.inner_size(); }
  Result<PhysicalPosition> cursor_position() override { return PhysicalPosition{3, 4}; }
  Result<std::vector<MonitorDescription>> monitors() override {
    // Two monitors side by side: the second starts where the first ends, at x 1920, and has no
    // name, so one lookup covers both the offset and the null name.
    return std::vector<MonitorDescription>{{"one", {0, 0, 1920, 1080, 1.0}},
                                           {std::nullopt, {1920, 0, 1280, 1024, 2.0}}};
  }
  Result<std::optional<MonitorDescription>> current_monitor() override {
    // A success that holds no monitor, to check that it arrives as null and not as an error.
    return std::optional<MonitorDescription>{};
  }
  Result<std::optional<MonitorDescription>> primary_monitor() override {
    return std::optional<MonitorDescription>{MonitorDescription{"one", {0, 0, 1920, 1080, 1.0}}};
  }
  Status unmaximize() override {
    // Written straight to the record without op(), so fail_call has no effect here, nor on
    // minimize, request_close and destroy.
    f.calls.push_back("unmaximize");
    f.maximized = false;
    return {};
  }
  Status minimize() override {
    f.calls.push_back("minimize");
    return {};
  }
  Status request_close() override {
    f.calls.push_back("close");
    return {};
  }
  Status destroy() override {
    f.calls.push_back("destroy");
    return {};
  }
  Status start_dragging() override {
    // Tests fail_call itself because it does not go through op(). Its text differs from the usual
    // "boom", which shows that the window's own message reaches the answer unchanged.
    if (f.fail_call == "start_dragging") return Status::fail("runtime error: no pointer grab");
    f.calls.push_back("start_dragging");
    return {};
  }
};

TEST(WindowCommands, AnswersAndErrors) {
  auto main = std::make_shared<Window>();
  auto find = [&](const std::string& label) -> std::shared_ptr<CommandWindow> {
    // Only "main" exists, so every other label must end in "window not found".
    return label == "main" ? main : nullptr;
  };
  struct Case {
    std::string command;
    json args;
    std::string calling;
    json answer;  // when error is empty
    std::string error;
  };
  // The "theme" rows settle which window is meant: a given label wins, a missing or null one falls
  // back to the calling window, and a number is refused. For the points, x 2000 lies between 1920
  // and 3200 and hits the second monitor, while x -1 is left of both and gives null. Integer
  // coordinates are accepted where a double is expected.
  const std::vector<Case> cases = {
      {"theme", {{"label", "main"}}, "main", "light", ""},
      {"theme", json::object(), "main", "light", ""},  // the calling window
      {"theme", {{"label", nullptr}}, "main", "light", ""},
      {"theme", {{"label", "other"}}, "main", nullptr, "window not found"},
      {"theme", json::object(), "other", nullptr, "window not found"},
      {"theme",
       {{"label", 5}},
       "main",
       nullptr,
       "invalid args `label` for command `theme`: invalid type: integer `5`, expected a string"},
      {"is_maximized", {{"label", "main"}}, "main", false, ""},
      {"is_fullscreen", {{"label", "main"}}, "main", false, ""},
      {"title", {{"label", "main"}}, "main", "Tovemark", ""},
      {"inner_size", {{"label", "main"}}, "main", {{"width", 1200}, {"height", 800}}, ""},
      {"current_monitor", {{"label", "main"}}, "main", nullptr, ""},
      {"monitor_from_point",
       {{"label", "main"}, {"x", 2000}, {"y", 10}},
       "main",
       {{"name", nullptr},
        {"position", {{"x", 1920}, {"y", 0}}},
        {"size", {{"width", 1280}, {"height", 1024}}},
        {"scaleFactor", 2.0}},
       ""},
      {"monitor_from_point", {{"label", "main"}, {"x", -1}, {"y", 10}}, "main", nullptr, ""},
      {"monitor_from_point",
       {{"label", "main"}, {"y", 10}},
       "main",
       nullptr,
       "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing "
       "required key x"},
      {"monitor_from_point",
       {{"label", "main"}, {"x", "a"}, {"y", 10}},
       "main",
       nullptr,
       "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", expected "
       "f64"},
  };
  for (const auto& c : cases) {
    auto r = run_window_command(c.command, c.args, c.calling, find);
    // r itself says whether the command is known, *r whether it succeeded. Both are asserted
    // before the value or error is read, since the wrong one may not be there.
    ASSERT_TRUE(r) << c.command;
    if (c.error.empty()) {
      ASSERT_TRUE(*r) << c.command << ": " << r->error();
      EXPECT_EQ(r->value(), c.answer) << c.command;
    } else {
      ASSERT_FALSE(*r) << c.command;
      EXPECT_EQ(r->error(), c.error);
    }
  }
  // The first three are methods of the window that the command table does not offer to the page.
  // The last two show that names must match in case and cannot be empty.
  for (const char* absent : {"set_fullscreen", "show", "set_focus", "Theme", ""})
    EXPECT_FALSE(run_window_command(absent, json::object(), "main", find)) << absent;
}

TEST(WindowCommands, ToggleMaximizeAndTheirFailures) {
  auto main = std::make_shared<Window>();
  // Ignores the label, since this test is about what handlers do and not which window they get.
  auto find = [&](const std::string&) -> std::shared_ptr<CommandWindow> { return main; };
  const json args = {{"label", "main"}};
  // The star opens the optional, so the assertion is on the command's Result.
  ASSERT_TRUE(*run_window_command("toggle_maximize", args, "main", find));
  EXPECT_TRUE(main->f.maximized);
  ASSERT_TRUE(*run_window_command("toggle_maximize", args, "main", find));
  EXPECT_FALSE(main->f.maximized);
  // The window is not maximized at this point, so a toggle that ignored resizable would show up as
  // true below.
  main->f.resizable = false;
  ASSERT_TRUE(*run_window_command("internal_toggle_maximize", args, "main", find));
  EXPECT_FALSE(main->f.maximized);  // only a resizable window
  main->f.resizable = true;
  ASSERT_TRUE(*run_window_command("internal_toggle_maximize", args, "main", find));
  EXPECT_TRUE(main->f.maximized);

  // fail_call holds a single name, so each assignment also lifts the failure set before it.
  main->f.fail_call = "start_dragging";
  auto r = *run_window_command("start_dragging", args, "main", find);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "runtime error: no pointer grab");
  // The toggle reads the state first, so this failure stops it before anything is recorded.
  main->f.fail_call = "is_maximized";
  EXPECT_EQ(run_window_command("toggle_maximize", args, "main", find)->error(),
            "runtime error: boom");
  // Two plain toggles and one internal toggle leave these three entries. The attempt on the
  // fixed-size window, the refused drag and the failed query add nothing.
  EXPECT_EQ(main->f.calls, (std::vector<std::string>{"maximize", "unmaximize", "maximize"}));
}

TEST(WindowEvents, NamesAndPayloads) {
  EXPECT_EQ(window_event_name("resize"), "window://resize");
  EXPECT_EQ(resize_payload({2400, 1600}), (json{{"width", 2400}, {"height", 1600}}));
  // Positions are signed, as a window may lie left of or above the origin; the minus must survive
  // into the JSON.
  EXPECT_EQ(move_payload({-10, 20}), (json{{"x", -10}, {"y", 20}}));
  EXPECT_EQ(scale_change_payload(2.0, {10, 20}),
            (json{{"scaleFactor", 2.0}, {"size", {{"width", 10}, {"height", 20}}}}));
}

}  // namespace
}  // namespace tovemark::window
