// The window "main" on the GTK platform under Xvfb and openbox, driven through its
// services the way the page drives them: restore, show and focus, maximize, the
// minimum size, closing, and the geometry saved at exit and restored on the next run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "bridge/testing/page_call.h"
#include "core/app.h"
#include "core/context.h"
#include "platform/platform.h"
#include "window/window_services.h"
#include "window/window_state.h"

#include "xtest_util.h"

namespace tovemark::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using window_xtest::eventually;
using window_xtest::sh;

using window_xtest::Geometry;
using window_xtest::geometry;
using window_xtest::place_window;

// Private data folders for one test.
class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/window-gtk-xtest-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  // A web process that is still shutting down may write into it; leftovers are harmless.
  ~Home() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path state_file() const { return root_ / "config/com.plovern.tovemark/.window-state.json"; }

 private:
  fs::path root_;
};

// What the test script may do while the app runs.
class Driver {
 public:
  Driver(platform::Platform& p, App& app, bridge::ShellBridge& bridge)
      : p_(p), app_(app), bridge_(bridge) {}

  // A page call of a service command; the answer (an error's text for a failure).
  Answer call(const std::string& service, const std::string& command, Json args) {
    auto done = std::make_shared<std::promise<Answer>>();
    auto future = done->get_future();
    p_.post([this, done, full = "plugin:" + service + "|" + command, args = std::move(args)] {
      bridge::testing::page_call(bridge_, full, args,
                                 [done](Answer a) { done->set_value(std::move(a)); });
    });
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << command;
      return Answer::error("no answer");
    }
    return future.get();
  }
  std::string window() {
    std::string id;
    eventually([&] {
      id = sh("xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
              " 2>/dev/null | head -1");
      return !id.empty();
    });
    return id;
  }
  void quit() { app_.exit(0); }
  // The loop has made the window (as it has before the page can call anything).
  bool wait_for_window() {
    return eventually([&] {
      auto found = std::make_shared<std::promise<bool>>();
      auto f = found->get_future();
      p_.post([this, found] { found->set_value(app_.window("main") != nullptr); });
      return f.wait_for(5s) == std::future_status::ready && f.get();
    });
  }

 private:
  platform::Platform& p_;
  App& app_;
  bridge::ShellBridge& bridge_;
};

// Builds the app with the window services on the GTK platform, runs its loop on this
// thread and `script` on another; returns how the run ended.
RunOutcome with_app(const std::function<void(Driver&)>& script) {
  auto platform = platform::make_gtk_platform();
  auto [b, bridge] = bridge::testing::shell_builder(make_main_window_factory());
  b.service(make_window_state_service({state_flags::kAll, {"main"}, {}, kStateFileName}));
  auto context = build_context(page_assets());
  EXPECT_TRUE(context);
  if (auto st = platform->init(); !st) {
    ADD_FAILURE() << st.error();
    return {};
  }
  auto app = b.build(*platform, *context);
  EXPECT_TRUE(app) << (app ? "" : app.error());
  App* raw = app->get();
  bridge::ShellBridge* shell_bridge = bridge;
  std::thread worker([&] {
    Driver d(*platform, *raw, *shell_bridge);
    EXPECT_TRUE(d.wait_for_window());
    script(d);
    d.quit();  // also after a failed assertion
  });
  RunOutcome outcome = Builder::run(std::move(app).value());
  worker.join();
  return outcome;
}

TEST(MainWindowGtk, RestoreShowsAndFocusesOnAFirstRunAndCloseEndsTheLoop) {
  Home home;
  auto outcome = with_app([&](Driver& d) {
    EXPECT_EQ(sh("xdotool search --onlyvisible --pid " + std::to_string(::getpid())), "");
    auto r = d.call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
    EXPECT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
    std::string id = d.window();
    ASSERT_FALSE(id.empty()) << "the window was not shown";
    EXPECT_NE(sh("xwininfo -id " + id).find("IsViewable"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return sh("xdotool getactivewindow") == id; }));
    EXPECT_EQ(geometry(id).width, 1200);
    EXPECT_EQ(geometry(id).height, 800);
    r = d.call("window", "close", {{"label", "main"}});
    EXPECT_EQ(r.kind, Answer::Kind::kJson);
  });
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.fatal);
  ASSERT_TRUE(fs::exists(home.state_file()));
  std::ifstream in(home.state_file());
  auto saved = parse_state_file(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main").width, 1200);
  EXPECT_EQ(saved->at("main").height, 800);
}

TEST(MainWindowGtk, MaximizeAndTheMinimumSize) {
  Home home;
  with_app([&](Driver& d) {
    d.call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
    std::string id = d.window();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(d.call("window", "is_maximized", {{"label", "main"}}).json, false);
    EXPECT_EQ(d.call("window", "toggle_maximize", {{"label", "main"}}).json, nullptr);
    EXPECT_TRUE(eventually([&] {
      return d.call("window", "is_maximized", {{"label", "main"}}).json == true;
    }));
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 1920; })) << geometry(id);
    d.call("window", "toggle_maximize", {{"label", "main"}});
    EXPECT_TRUE(eventually([&] {
      return d.call("window", "is_maximized", {{"label", "main"}}).json == false;
    }));
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 1200; })) << geometry(id);

    // Asked for less, the window keeps its minimum size: exactly 600 x 450 once GTK has the
    // configure event (a window that never resized would still be 1200 x 800).
    sh("xdotool windowsize " + id + " 300 200");
    const Json minimum{{"width", 600}, {"height", 450}};
    EXPECT_TRUE(eventually([&] {
      return d.call("window", "inner_size", {{"label", "main"}}).json == minimum;
    })) << d.call("window", "inner_size", {{"label", "main"}}).json.dump();
    EXPECT_EQ(geometry(id), (Geometry{geometry(id).x, geometry(id).y, 600, 450}));
    sh("xdotool windowsize " + id + " 700 500");
    EXPECT_TRUE(eventually([&] { return geometry(id).width == 700 && geometry(id).height == 500; }))
        << geometry(id);
    // GTK learns of the new size from its configure event, a moment after X has it.
    const Json want{{"width", 700}, {"height", 500}};
    eventually([&] { return d.call("window", "inner_size", {{"label", "main"}}).json == want; });
    auto size = d.call("window", "inner_size", {{"label", "main"}});
    EXPECT_EQ(size.json, want);
    d.call("window", "minimize", {{"label", "main"}});
    EXPECT_TRUE(eventually(
        [&] { return sh("xwininfo -id " + id).find("IsViewable") == std::string::npos; }));
    d.quit();
  });
}

TEST(MainWindowGtk, TheGeometryOfOneRunComesBackInTheNext) {
  Home home;
  const Geometry want{130, 110, 900, 650};
  // One windowing platform per process: the first run happens in a child.
  pid_t child = ::fork();
  if (child == 0) {
    with_app([&](Driver& d) {
      d.call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
      std::string id = d.window();
      ASSERT_FALSE(id.empty());
      EXPECT_TRUE(place_window(id, want)) << geometry(id);
      // The state saved on close is what GTK knows, which follows X by a configure event.
      const Json size{{"width", 900}, {"height", 650}};
      EXPECT_TRUE(eventually([&] {
        return d.call("window", "inner_size", {{"label", "main"}}).json == size;
      }));
      d.call("window", "close", {{"label", "main"}});
    });
    ::_exit(::testing::Test::HasFailure() || !fs::exists(home.state_file()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first run failed";
  with_app([&](Driver& d) {
    auto r = d.call("window-state", "restore_state", {{"label", "main"}, {"flags", 63}});
    EXPECT_EQ(r.kind, Answer::Kind::kJson) << r.json.dump();
    std::string id = d.window();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(eventually([&] { return geometry(id) == want; })) << geometry(id);
    d.quit();
  });
}

}  // namespace
}  // namespace tovemark::window
