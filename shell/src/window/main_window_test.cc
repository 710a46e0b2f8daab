/*
 * Drives the main window end to end on the in-memory platform: page calls go in through the
 * bridge, and the tests check the answers, the platform's recorded calls and the window's state.
 * Each fixture test calls start() first, or after placing a state file, and then fires platform
 * events or sends commands. A plain test at the end checks the restart counter on made-up times.
 */
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "bridge/testing/page_call.h"
#include "platform/memory.h"
#include "window/window_services.h"
#include "window/window_state.h"

namespace tovemark::window {
namespace {

namespace fs = std::filesystem;

// The app with the window services, on the in-memory platform; the test's thread is
// the main thread and pumps it while commands run on the workers.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
    // pointer to the literal.
    char tmpl[] = "/tmp/main-window-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    p_.folders[platform::KnownFolder::RoamingData] = root_ / "config";
    p_.folders[platform::KnownFolder::LocalData] = root_ / "data";
    p_.monitors_ = {{"one", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0}};
  }
  void TearDown() override {
    // The app is released while its directory still exists; the directory goes last.
    app_.reset();
    fs::remove_all(root_);
  }

  // The service has to be on the builder before build(). The window is then created by a direct
  // call to a factory, which stands in for the app's own start-up. A failed ASSERT in here returns
  // only from start(), not from the test that called it.
  void start() {
    auto [b, bridge] = bridge::testing::shell_builder(make_main_window_factory());
    bridge_ = bridge;
    b.service(make_window_state_service({state_flags::kAll, {"main"}, {}, kStateFileName}));
    auto context = build_context(page_assets());
    ASSERT_TRUE(context);
    auto app = b.build(p_, *context);
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(app).value();
    ASSERT_TRUE(make_main_window_factory()->create(*app_, *app_->context().window("main")));
    window_ = p_.window("main");
    ASSERT_NE(window_, nullptr);
  }

  // Joins the two names into the full form, so "window" and "theme" become "plugin:window|theme",
  // and returns once the answer has come.
  Answer call(const std::string& service, const std::string& command, Json args) {
    return bridge::testing::call_and_wait(p_, *bridge_, "plugin:" + service + "|" + command,
                                          std::move(args));
  }

  std::vector<std::string> window_calls() {
    std::vector<std::string> out;
    for (const auto& c : p_.calls())
      if (c.rfind("window main: ", 0) == 0) out.push_back(c.substr(13));
    return out;
  }

  // Runs the services' exit hooks by hand; a test that reads the saved state file has to call this
  // first.
  void exit_app() {
    for (const auto& s : app_->services()) s->on_exit(*app_);
  }

  fs::path state_file() const { return root_ / "config/com.plovern.tovemark/.window-state.json"; }

  fs::path root_;
  // Declared before app_, so it is destroyed after the app that was built on it.
  platform::MemoryPlatform p_;
  std::unique_ptr<App> app_;
  // Borrowed, like window_: start() fills both in, and they are null until then.
  bridge::ShellBridge* bridge_ = nullptr;
  platform::MemoryWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, CreatesTheHiddenFramelessWindowAndItsWebView) {
  start();
  const auto& o = window_->options();
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.decorations);
  EXPECT_EQ(o.width, 1200);
  EXPECT_EQ(o.height, 800);
  EXPECT_EQ(o.min_width, 600);
  EXPECT_EQ(o.min_height, 450);
  EXPECT_EQ(o.title, "Tovemark");
  EXPECT_TRUE(o.icon);
  auto* view = p_.webview("main");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->options().url, "app://localhost/");
  // The data directory is the local data folder joined with the app's identifier.
  EXPECT_EQ(view->options().data_directory, root_ / "data/com.plovern.tovemark");
  EXPECT_FALSE(view->options().devtools);
  EXPECT_FALSE(view->options().drag_drop_enabled);
  EXPECT_FALSE(view->options().zoom_hotkeys_enabled);
  // Set during creation from the window's own theme, with no theme event fired.
  EXPECT_EQ(view->preferred_color_scheme(), platform::Theme::Light);
  // The window-state service knows the window from its creation: the default record.
  EXPECT_TRUE(window_calls().empty() || window_calls() == std::vector<std::string>{"set_icon"});
}

TEST_F(MainWindowTest, FirstRunRestoreShowsAndFocusesAndExitWritesTheFile) {
  start();
  auto r = call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
  ASSERT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
  EXPECT_EQ(r.json, nullptr);
  EXPECT_TRUE(window_->is_visible());
  EXPECT_TRUE(window_->is_focused());
  auto calls = window_calls();
  auto show = std::find(calls.begin(), calls.end(), "show");
  ASSERT_NE(show, calls.end());
  // Guards the dereference on the next line: show must not be the last call, because focus has to
  // follow it directly.
  ASSERT_NE(show + 1, calls.end());
  EXPECT_EQ(*(show + 1), "focus");

  // These are the values the saved record must hold at the end: position 40,50 and size 1000 by
  // 700.
  window_->fire_moved({40, 50});
  window_->fire_resized({1000, 700});
  // Closing without a listener destroys the window and ends the app with 0.
  r = call("window", "close", {{"label", "main"}});
  EXPECT_EQ(r.kind, Answer::Kind::kJson);
  EXPECT_FALSE(window_->is_alive());
  EXPECT_EQ(p_.quit_code(), 0);
  // The file is read only after the exit hooks have run, since they write it.
  exit_app();
  std::ifstream in(state_file());
  auto saved = parse_state_file(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main"), (WindowState{1000, 700, 40, 50, 0, 0, false, true, false, false}));
}

TEST_F(MainWindowTest, RestoresASavedMaximizedWindow) {
  // The record is on disk before start(), so the app comes up with a saved state already there.
  StateMap map;
  map["main"] = WindowState{900, 600, -8, -8, 120, 80, true, true, false, false};
  ASSERT_TRUE(write_state_file(state_file(), map));
  start();
  // Drops the calls made while the window was created, so the list below holds those of the
  // restore alone.
  p_.clear_calls();
  auto r = call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
  ASSERT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
  // The order matters as much as the content. Size and position are set before maximize, and the
  // position is the record's second pair, 120,80, not the -8,-8 of the maximized window. The
  // window is shown only once all of it is in place, and focused last.
  EXPECT_EQ(window_calls(),
            (std::vector<std::string>{"set_decorations false", "set_inner_size 900x600",
                                      "set_outer_position 120,80", "maximize",
                                      "set_fullscreen false", "show", "focus"}));
  EXPECT_TRUE(window_->is_maximized());

  // The texts of the commands, through the service.
  r = call("window-state", "restore_state", {{"label", "main"}, {"flags", 64}});
  EXPECT_EQ(r.kind, Answer::Kind::kError);
  EXPECT_EQ(r.json, "Invalid state flags bits: 64");
  r = call("window-state", "restore_state", {{"label", "x"}, {"flags", 63}});
  EXPECT_EQ(r.json, "Couldn't find window with label: x");
  r = call("window-state", "restore_state", {{"flags", 63}});
  EXPECT_EQ(r.json,
            "invalid args `label` for command `restore_state`: command restore_state "
            "missing required key label");
  // An integer below zero gets the range text, not the type text.
  r = call("window-state", "save_window_state", {{"flags", -1}});
  EXPECT_EQ(r.json,
            "invalid args `flags` for command `save_window_state`: invalid value: "
            "integer `-1`, expected u32");
}

TEST_F(MainWindowTest, WindowCommandsReachTheWindow) {
  start();
  struct Case {
    std::string command;
    Json args;
    Answer::Kind kind;
    Json value;
  };
  using K = Answer::Kind;
  // The rows run in order on one window and build on each other: the first toggle makes
  // is_maximized true, the second makes it false again. That second toggle sends null arguments,
  // which shows that a call without a label acts on the calling page's own window.
  const std::vector<Case> cases = {
      {"theme", {{"label", "main"}}, K::kJson, "light"},
      {"theme", {{"label", "other"}}, K::kError, "window not found"},
      {"is_maximized", {{"label", "main"}}, K::kJson, false},
      {"toggle_maximize", {{"label", "main"}}, K::kJson, nullptr},
      {"is_maximized", {{"label", "main"}}, K::kJson, true},
      {"toggle_maximize", Json(), K::kJson, nullptr},
      {"is_maximized", {{"label", "main"}}, K::kJson, false},
      {"minimize", {{"label", "main"}}, K::kJson, nullptr},
      {"inner_size", {{"label", "main"}}, K::kJson, {{"width", 1200}, {"height", 800}}},
      {"start_dragging", {{"label", "main"}}, K::kJson, nullptr},
  };
  for (const auto& c : cases) {
    auto r = call("window", c.command, c.args);
    EXPECT_EQ(r.kind, c.kind) << c.command;
    EXPECT_EQ(r.json, c.value) << c.command;
  }
  // The minimize row checks only the answer, so its effect on the window is checked here.
  EXPECT_TRUE(window_->is_minimized());
  // From here on the window's operations fail with this text, which must reach the page with the
  // "runtime error: " prefix in front.
  window_->fail_operations("no display");
  auto r = call("window", "toggle_maximize", {{"label", "main"}});
  EXPECT_EQ(r.json, "runtime error: no display");
}

TEST_F(MainWindowTest, TheWebViewFollowsTheSystemTheme) {
  start();
  // The page registers for the event first, so that the change of theme has a listener to go to.
  auto r = call("event", "listen",
                {{"event", "window://theme-changed"},
                 {"target", {{"kind", "Window"}, {"label", "main"}}},
                 {"handler", 7}});
  ASSERT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
  window_->fire_theme_changed(platform::Theme::Dark);
  // The web view takes the new theme directly in the window's event handler, so this holds before
  // the pending work runs; the script for the page is looked for after it.
  EXPECT_EQ(p_.webview("main")->preferred_color_scheme(), platform::Theme::Dark);
  p_.run_pending();
  const auto& scripts = p_.webview("main")->evaluated_scripts();
  // Other scripts may have run too, so one that holds both the event name and the quoted theme is
  // enough.
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("window://theme-changed") != std::string::npos &&
           s.find("\"dark\"") != std::string::npos;
  }));
  r = call("window", "theme", {{"label", "main"}});
  EXPECT_EQ(r.json, "dark");
}

TEST_F(MainWindowTest, APageListeningForTheCloseRequestDecides) {
  start();
  auto r = call("event", "listen",
                {{"event", "window://close-requested"},
                 {"target", {{"kind", "Window"}, {"label", "main"}}},
                 {"handler", 9}});
  ASSERT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
  // The command succeeds although the window stays: the answer says only that closing was
  // requested. With a listener registered the window waits for the page's decision, and destroy
  // then ends it without asking.
  r = call("window", "close", {{"label", "main"}});
  EXPECT_EQ(r.kind, Answer::Kind::kJson);
  EXPECT_TRUE(window_->is_alive());
  EXPECT_FALSE(p_.quit_code());
  r = call("window", "destroy", {{"label", "main"}});
  EXPECT_FALSE(window_->is_alive());
  EXPECT_EQ(p_.quit_code(), 0);
}

// The web process ending loads the page again, a few times; then the app ends as fatal. A
// page of another origin gives way to the start page; the app's own page is reloaded where
// it stands, in its history entry.
TEST_F(MainWindowTest, AnEndedWebProcessLoadsThePageAgainAFewTimes) {
  start();
  auto* view = p_.webview("main");
  ASSERT_TRUE(view->load_url("http://127.0.0.1:9/elsewhere"));  // wherever it was
  // Counts exact matches in the platform's record, so the test's own loads of other addresses do
  // not add to the start page's tally.
  auto count = [&](const std::string& call) {
    size_t n = 0;
    for (const auto& c : p_.calls()) n += c == "webview main: " + call;
    return n;
  };
  auto restores = [&] { return count("load_url app://localhost/") + count("reload"); };
  // First end: the view stands on a foreign origin, so the start page is loaded and not the page
  // it was on.
  view->end_web_process();
  EXPECT_EQ(count("load_url app://localhost/"), 1u);
  EXPECT_EQ(view->url(), "app://localhost/");
  ASSERT_TRUE(view->load_url("app://localhost/lists/7"));
  // Starts at 2 because the end above has used one of the three restarts. Ends 2 and 3 find the
  // app's own page, so reload is counted 1 and then 2 times.
  for (int i = 2; i <= kMaxPageRestarts; ++i) {
    view->end_web_process();
    EXPECT_EQ(count("reload"), size_t(i - 1));
    EXPECT_EQ(view->url(), "app://localhost/lists/7");
    EXPECT_FALSE(app_->has_fatal());
  }
  EXPECT_EQ(count("load_url app://localhost/"), 1u);
  // The fourth end within the span is one too many: the total stays at 1 load plus 2 reloads, and
  // the app is marked fatal.
  view->end_web_process();
  EXPECT_EQ(restores(), size_t(kMaxPageRestarts));
  EXPECT_TRUE(app_->has_fatal());
}

TEST(PageRestarts, CountsOnlyTheEndsWithinTheSpan) {
  PageRestarts r;
  PageRestarts::Clock::time_point t{};
  for (int i = 0; i < kMaxPageRestarts; ++i) EXPECT_TRUE(r.allow(t + std::chrono::seconds(i)));
  // Ends at 0, 1 and 2 s were allowed; this one at 3 s is the fourth and is refused, but it is
  // recorded all the same. At 63 s the four are 63, 62, 61 and 60 s old, and an age of exactly 60
  // s is already outside the span, so the new end stands alone.
  EXPECT_FALSE(r.allow(t + std::chrono::seconds(kMaxPageRestarts)));
  // Once the earlier ends have left the span, the page may be loaded again.
  EXPECT_TRUE(r.allow(t + kPageRestartSpan + std::chrono::seconds(kMaxPageRestarts)));
}

}  // namespace
}  // namespace tovemark::window
