/*
 * Checks an application's life from service start through window creation, setup hook, ready
 * notices and event loop to exit notices and outcome. The tests drive a Builder on an in-memory
 * platform, and recording services append to a shared Log, so the order of its lines is the order
 * of the calls. A test calls run with platform and context when only the outcome matters. It calls
 * build first, then hands the app to the static run, when it must look at the app in between.
 */
#include "core/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/shell_bridge.h"
#include "platform/memory.h"
#include "window/window_services.h"

namespace tovemark {
namespace {

using ::testing::ElementsAre;

struct Log {
  std::vector<std::string> lines;
};

// Records its init (with the configuration it got), ready and exit notices.
class RecordingService : public Service {
 public:
  // The base class is initialised before the members, so it gets the name before std::move empties
  // the parameter. With `fail` set, init fails with that text; with `end_startup` set, init ends
  // the start-up with that code.
  RecordingService(std::string name, Log& log, std::optional<std::string> fail = {},
                   std::optional<int> end_startup = {})
      : Service(name),
        name_(std::move(name)),
        log_(log),
        fail_(std::move(fail)),
        end_(end_startup) {}
  Status init(App& app, const Json& config) override {
    // Written before the two special cases below, so a service that fails or ends the start-up
    // still leaves its init line. A JSON null dumps as "null", hence lines such as "init http
    // null".
    log_.lines.push_back("init " + name_ + " " + config.dump());
    // Ending the start-up is not a failure: init goes on and returns ok unless a failure text was
    // given too.
    if (end_) app.end_startup(*end_);
    if (fail_) return Status::fail(*fail_);
    return Status::ok();
  }
  void on_ready(App&) override { log_.lines.push_back("ready " + name_); }
  void on_exit(App&) override { log_.lines.push_back("exit " + name_); }

 private:
  std::string name_;
  // The Log must outlive the service, which writes to it as late as its exit notice.
  Log& log_;
  std::optional<std::string> fail_;
  std::optional<int> end_;
};

// The builder on the shell's own bridge and window factory.
Builder builder() {
  return Builder(std::make_unique<bridge::ShellBridge>(), window::make_main_window_factory());
}

std::shared_ptr<const Context> test_context() {
  auto c = build_context(page_assets());
  EXPECT_TRUE(c.is_ok());
  return *c;
}

TEST(Builder, InitialisesServicesInRegistrationOrderWithTheirConfiguration) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  // Of these names only "deep-link" has a configuration in the context. "updater-like" gets null
  // although "updater" has one, because names are matched whole.
  for (const char* n : {"http", "deep-link", "updater-like", "fs"})
    b.service(std::make_unique<RecordingService>(n, log));
  auto app = b.build(p, test_context());
  ASSERT_TRUE(app.is_ok()) << app.error();
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0], "init http null");
  // rfind with position 0 is a prefix test, so the rest of the configuration may change without
  // breaking this line.
  EXPECT_EQ(log.lines[1].rfind("init deep-link {\"desktop\"", 0), 0u);
  EXPECT_EQ(log.lines[2], "init updater-like null");
  EXPECT_EQ(log.lines[3], "init fs null");
}

TEST(Builder, EndStartupStopsInitialisingLaterServices) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  b.service(std::make_unique<RecordingService>("a", log));
  // nullopt means no failure; the 0 is the code passed to end_startup.
  b.service(std::make_unique<RecordingService>("b", log, std::nullopt, 0));
  b.service(std::make_unique<RecordingService>("c", log));
  auto app = b.build(p, test_context());
  ASSERT_TRUE(app.is_ok());
  EXPECT_EQ((*app)->startup_end_code(), 0);
  // "b" is logged because it ended the start-up from inside its own init; "c" was never reached.
  EXPECT_THAT(log.lines, ElementsAre("init a null", "init b null"));
  auto outcome = Builder::run(std::move(app).value());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.fatal);
  EXPECT_EQ(p.window("main"), nullptr);  // no window exists
}

TEST(Builder, ServiceInitFailureIsFatalWithTheServiceName) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  b.service(std::make_unique<RecordingService>("fs", log, "disk on fire"));
  auto outcome = b.run(p, test_context());
  // The outcome reports a fatal end as exit code 101, with the service's own text last in the
  // message, after the service name.
  EXPECT_EQ(outcome.exit_code, 101);
  ASSERT_TRUE(outcome.fatal);
  EXPECT_EQ(
      *outcome.fatal,
      "error while running tovemark application: failed to initialize plugin `fs`: disk on fire");
}

TEST(Builder, ReadyOrderIsWindowsThenSetupHookThenServices) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  b.service(std::make_unique<RecordingService>("a", log));
  b.setup([&](App& app) {
    log.lines.push_back(std::string("setup, main window ") +
                        (app.window("main") ? "exists" : "missing"));
    return Status::ok();
  });
  // Queued before build, yet expected after "ready a": posted tasks wait for the event loop, which
  // starts after the ready notices.
  p.post([&] { log.lines.push_back("loop"); });
  auto app = b.build(p, test_context());
  ASSERT_TRUE(app.is_ok());
  // The pointer is taken now because the app is moved into run below; the posted task uses it
  // while run still has the app.
  App* raw = app->get();
  // Posted after the "loop" task, so that one has run by the time exit is called. The 3 must come
  // back as the exit code.
  p.post([raw] { raw->exit(3); });
  auto outcome = Builder::run(std::move(app).value());
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_THAT(log.lines,
              ElementsAre("init a null", "setup, main window exists", "ready a", "loop", "exit a"));
}

TEST(Builder, SetupAndWindowFailuresEndTheRunWithTheSetupMessage) {
  {
    platform::MemoryPlatform p;
    Builder b = builder();
    b.setup([](App&) { return Status::fail("failed to initialize plugin `updater`: bad key"); });
    auto outcome = b.run(p, test_context());
    EXPECT_EQ(outcome.exit_code, 101);
    // value_or turns an absent message into a plain mismatch instead of a read of an empty
    // optional.
    EXPECT_EQ(outcome.fatal.value_or(""),
              "Failed to setup app: error encountered during setup hook: failed to initialize "
              "plugin `updater`: bad key");
  }
  {
    platform::MemoryPlatform p;
    // Makes the window step fail. Its message lacks the "error encountered during setup hook"
    // part, which belongs to failures of the hook itself.
    p.create_webview_error = "no web view run time";
    bool setup_ran = false;
    Builder b = builder();
    b.setup([&](App&) {
      setup_ran = true;
      return Status::ok();
    });
    auto outcome = b.run(p, test_context());
    EXPECT_EQ(outcome.fatal.value_or(""), "Failed to setup app: no web view run time");
    // Windows come before the hook, so a failed window means the hook is not called.
    EXPECT_FALSE(setup_ran);
  }
}

TEST(App, ClosingTheLastWindowEndsTheRunWithZero) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  b.service(std::make_unique<RecordingService>("a", log));
  b.setup([&](App& app) {
    // Posted rather than called here, so the window closes from the event loop and not in the
    // middle of the setup hook.
    p.post([&p] { p.window("main")->user_close(); });
    return Status::ok();
  });
  auto outcome = b.run(p, test_context());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.fatal);
  EXPECT_EQ(log.lines.back(), "exit a");
}

// A quit while asynchronous commands run: a quick one is waited for and the app is
// destroyed as usual; one that hangs (a request that never answers) does not hold the end
// of the run, which still gives the services their exit notice.
TEST(App, QuitWaitsBrieflyForCommandsUnderWay) {
  struct Case {
    const char* name;
    bool hangs;
  };
  for (const Case c : {Case{"quick", false}, Case{"hanging", true}}) {
    SCOPED_TRACE(c.name);
    platform::MemoryPlatform p;
    Log log;
    std::mutex m;
    std::condition_variable cv;
    // In the quick case `open` is true from the start, so the command's wait returns at once. In
    // the hanging case it stays false until the test sets it after the run.
    bool started = false, open = !c.hangs, ran = false;
    Builder b = builder();
    b.service(std::make_unique<RecordingService>("a", log));
    b.setup([&](App& app) {
      // The command captures locals of this loop pass by reference, so it must have ended before
      // they go out of scope; the reset of `busy` below sees to that.
      app.spawn([&] {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        ran = true;
      });
      {
        std::unique_lock lock(m);
        // Holds the setup hook until the command has begun, so that exit meets a command under
        // way. Waiting releases the mutex, which the command needs to set `started`.
        cv.wait(lock, [&] { return started; });
      }
      app.exit(0);
      return Status::ok();
    });
    auto begin = std::chrono::steady_clock::now();
    auto outcome = b.run(p, test_context());
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(log.lines.back(), "exit a");
    // A generous upper limit that tells a bounded wait from an endless one; it is not the length
    // of the wait.
    EXPECT_LT(took, std::chrono::seconds(10));
    if (!c.hangs) {
      EXPECT_TRUE(ran);
      EXPECT_FALSE(outcome.busy);
      continue;
    }
    ASSERT_TRUE(outcome.busy) << "the app the hanging command still uses";
    {
      std::lock_guard lock(m);
      // Read under the mutex, because the worker is still alive and writes `ran` while holding it.
      EXPECT_FALSE(ran);
      open = true;
    }
    cv.notify_all();
    outcome.busy.reset();  // joins the worker, now done
    EXPECT_TRUE(ran);
  }
}

TEST(App, RegisterServiceInitialisesAtOnceAndNamesAFailure) {
  platform::MemoryPlatform p;
  Log log;
  Builder b = builder();
  auto app = b.build(p, test_context());
  ASSERT_TRUE(app.is_ok());
  EXPECT_TRUE((*app)->register_service(std::make_unique<RecordingService>("updater", log)));
  auto st = (*app)->register_service(std::make_unique<RecordingService>("x", log, "nope"));
  EXPECT_EQ(st.error(), "failed to initialize plugin `x`: nope");
  EXPECT_NE((*app)->service("updater"), nullptr);
  // A service whose init failed is not kept, so looking it up gives null.
  EXPECT_EQ((*app)->service("x"), nullptr);
  // The builder had no services, so the first line comes from the late registration, which also
  // got its configuration by name.
  EXPECT_EQ(log.lines[0].rfind("init updater {\"endpoints\"", 0), 0u);
}

}  // namespace
}  // namespace tovemark
