// The window "main" of the real executable under Xvfb with a window manager: showing
// and focusing, maximize, the minimum size, closing, the saved geometry and the
// single-instance hand-off. The executable is built with the test page of this folder,
// which reports what it receives to an HTTP server of the test and runs commands that
// later launches hand to it.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"

namespace {

using namespace window_xtest;

TEST(MainWindow, ShowAndFocusMapTheWindowAndActivateIt) {
  Home home;
  ReportServer server;
  App app(home, server);
  ASSERT_FALSE(app.window().empty());
  EXPECT_NE(sh("xwininfo -id " + app.window()).find("IsViewable"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return sh("xdotool getactivewindow") == app.window(); }));
  auto g = geometry(app.window());
  EXPECT_EQ(g.width, 1200);
  EXPECT_EQ(g.height, 800);
  // Frameless: the window manager adds no title bar above the client.
  EXPECT_EQ(sh("xprop -id " + app.window() + " _MOTIF_WM_HINTS").find("0x2, 0x0, 0x0") !=
                std::string::npos,
            true);
}

TEST(MainWindow, CommandsAnswerAsThePageExpects) {
  Home home;
  ReportServer server;
  App app(home, server);
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    json value;
  };
  const std::vector<Case> cases = {
      {"plugin:window|theme", {{"label", "main"}}, true, "light"},
      {"plugin:window|theme", {{"label", "other"}}, false, "window not found"},
      {"plugin:window|is_maximized", {{"label", "main"}}, true, false},
      {"plugin:window|toggle_maximize", {{"label", "main"}}, true, nullptr},
      {"plugin:window|is_maximized", {{"label", "main"}}, true, true},
      {"plugin:window|toggle_maximize", {{"label", "main"}}, true, nullptr},
      {"plugin:window|is_maximized", {{"label", "main"}}, true, false},
      {"plugin:window|is_fullscreen", {{"label", "main"}}, true, false},
      {"plugin:window|set_fullscreen",
       {{"label", "main"}, {"value", true}},
       false,
       "Command plugin:window|set_fullscreen not allowed by ACL"},
      {"plugin:window-state|restore_state",
       {{"label", "main"}, {"flags", 64}},
       false,
       "Invalid state flags bits: 64"},
      {"plugin:window-state|restore_state",
       {{"label", "nope"}, {"flags", 63}},
       false,
       "Couldn't find window with label: nope"},
      {"plugin:deep-link|get_current", json::object(), false, "unsupported platform"},
  };
  for (const auto& c : cases) {
    json a = app.invoke(c.cmd, c.args);
    // The window manager maximizes a moment after the request: ask until it has.
    if (c.cmd == "plugin:window|is_maximized")
      eventually([&] {
        return a["value"] == c.value || (a = app.invoke(c.cmd, c.args))["value"] == c.value;
      });
    EXPECT_EQ(a.value("ok", !c.ok), c.ok) << c.cmd << " " << a.dump();
    EXPECT_EQ(a["value"], c.value) << c.cmd << " " << c.args.dump();
  }
  // Full screen was refused: the window kept its size.
  EXPECT_EQ(geometry(app.window()).width, 1200);
}

TEST(MainWindow, TheMinimumSizeHolds) {
  Home home;
  ReportServer server;
  App app(home, server);
  // Asked for less, the window stops at its minimum: the page hears exactly 600 x 450 (a
  // window that never resized would stay at 1200 x 800 and send nothing).
  sh("xdotool windowsize " + app.window() + " 300 200");
  EXPECT_TRUE(server.find([](const json& r) {
    return r.value("event", "") == "window://resize" &&
           r["payload"] == json{{"width", 600}, {"height", 450}};
  }));
  auto g = geometry(app.window());
  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 450);
  sh("xdotool windowsize " + app.window() + " 700 500");
  EXPECT_TRUE(eventually([&] { return geometry(app.window()).width == 700; }));
  // The page hears the resize in physical pixels.
  EXPECT_TRUE(server.find([](const json& r) {
    return r.value("event", "") == "window://resize" &&
           r["payload"] == json{{"width", 700}, {"height", 500}};
  }));
}

TEST(MainWindow, ClosingEndsTheProcessAndTheGeometryComesBack) {
  Home home;
  ReportServer server;
  {
    App app(home, server);
    EXPECT_TRUE(place_window(app.window(), {130, 110, 900, 650}));
    app.invoke("plugin:window|close", {{"label", "main"}}, /*answered=*/false);
    EXPECT_EQ(app.process().wait(), 0);
  }
  ASSERT_TRUE(fs::exists(home.state_file()));
  std::ifstream in(home.state_file());
  json saved = json::parse(in, nullptr, false);
  ASSERT_TRUE(saved.contains("main")) << saved.dump();
  EXPECT_EQ(saved["main"]["width"], 900.0);
  EXPECT_EQ(saved["main"]["height"], 650.0);
  EXPECT_EQ(saved["main"]["x"], 130);
  EXPECT_EQ(saved["main"]["y"], 110);

  ReportServer again;
  App next(home, again);
  EXPECT_TRUE(eventually([&] {
    auto g = geometry(next.window());
    return g.width == 900 && g.height == 650 && g.x == 130 && g.y == 110;
  })) << geometry(next.window()).x
      << "," << geometry(next.window()).y;
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsWhole) {
  Home home;
  ReportServer server;
  App app(home, server);
  const fs::path odd = home.root() / "dir|with \"odd\" name";
  fs::create_directories(odd);
  Process second(home, {"tovemark://x?code=1", "two|words", "", "ünï \\ cödé"}, odd);
  EXPECT_EQ(second.wait(10s), 0);
  auto got = server.find([](const json& r) { return r.value("event", "") == "single-instance"; });
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["payload"]["args"],
            (json{kExe, "tovemark://x?code=1", "two|words", "", "ünï \\ cödé"}));
  EXPECT_EQ((*got)["payload"]["cwd"], odd.string());
  // The second launch made no window: the first one is still the only one.
  EXPECT_EQ(sh("xdotool search --onlyvisible --name '^Tovemark$' | wc -l"), "1");
  EXPECT_FALSE(app.process().wait(0ms));
}

}  // namespace
