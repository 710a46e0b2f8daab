/*
 * Runs shell_main on an in-memory platform with parts that record what happens to them. The crash
 * hooks, the bridge and the services append to one log, so the order of start-up, exit notices and
 * guard releases can be compared as text. A test usually builds a TestParts, may swap a factory in
 * the ShellParts it makes, runs shell_main with a temporary file as the error stream, then checks
 * the exit code, the log and the platform. The updater is the usual way in: its ready hook acts
 * once the loop is up, and by default it ends the run. The TestParts must outlive the run, because
 * the factories point back into it.
 */
#include "main/shell_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/shell_bridge.h"
#include "bridge/testing/page_call.h"
#include "core/release_name.h"
#include "main/allocation_failure.h"
#include "main/native_handoffs.h"
#include "main/testing/read_stream.h"
#include "platform/memory.h"
#include "window/window_services.h"

namespace tovemark {
namespace {

using main_testing::read_all;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Log = std::vector<std::string>;

// Writes only in release(), not on destruction, so a "release" line proves an explicit call. The
// log is held by reference and must outlive the guard.
class LoggedGuard : public Guard {
 public:
  LoggedGuard(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void release() override { log_.push_back("release " + name_); }

 private:
  std::string name_;
  Log& log_;
};

// A service whose behaviour comes from two optional hooks. An empty on_init counts as success and
// an empty ready does nothing, so a test supplies only the step it needs.
class LoggedService : public Service {
 public:
  // The base class is initialised before the members, so Service(name) reads the name before it is
  // moved into name_.
  LoggedService(std::string name, Log& log, std::function<Status(App&)> on_init = {},
                std::function<void(App&)> ready = {})
      : Service(name),
        name_(std::move(name)),
        log_(log),
        on_init_(std::move(on_init)),
        ready_(std::move(ready)) {}
  Status init(App& app, const Json& config) override {
    // Logged before the hook runs, so an init that fails or ends start-up still leaves its line.
    log_.push_back("init " + name_);
    return on_init_ ? on_init_(app) : Status::ok();
  }
  void on_ready(App& app) override {
    if (ready_) ready_(app);
  }
  void on_exit(App&) override { log_.push_back("exit " + name_); }

 private:
  std::string name_;
  Log& log_;
  std::function<Status(App&)> on_init_;
  std::function<void(App&)> ready_;
};

// The shell's bridge, noting when its built-in groups are initialised.
class LoggedBridge : public bridge::ShellBridge {
 public:
  explicit LoggedBridge(Log& log) : log_(log) {}
  Status init(App& app) override {
    log_.push_back("init built-in groups");
    // The real initialisation still runs, so the page calls in later tests reach working command
    // groups.
    return ShellBridge::init(app);
  }

 private:
  Log& log_;
};

// Parts whose every piece writes to `log`. The updater ends the run with `exit_code`
// once the loop is ready, or fails its init with `updater_error`.
struct TestParts {
  // Shared by reference with the guards, services and bridge made below. It is read after
  // shell_main returns, when those objects may be gone.
  Log log;
  SingleInstanceOptions single_instance_options;
  window::WindowStateSettings window_state_options;
  bool second_instance = false;
  std::optional<std::string> updater_error;
  int exit_code = 0;
  // Not owned, and null until the bridge factory has run. Use it only while the run is going on,
  // for example from a ready hook.
  bridge::ShellBridge* shell_bridge = nullptr;  // the run's bridge

  // The factories capture `this`, so the object must not move or die before the run ends. They
  // read second_instance, updater_error and exit_code when called, so these may still be set after
  // make().
  ShellParts make() {
    ShellParts p;
    p.crash.init_client = [this](const std::string& release) {
      log.push_back("client " + release);
      return std::make_unique<LoggedGuard>("client", log);
    };
    p.crash.start_companion = [this](platform::Platform&, Guard&) {
      log.push_back("companion");
      return std::make_unique<LoggedGuard>("companion", log);
    };
    p.crash.record_fatal = [this](const std::string& m) { log.push_back("record " + m); };
    p.bridge = [this] {
      auto b = std::make_unique<LoggedBridge>(log);
      // The plain pointer has to be taken here, before ownership passes to the caller.
      shell_bridge = b.get();
      return b;
    };
    p.window_factory = [] { return window::make_main_window_factory(); };
    auto plain = [this](const char* name) -> ServiceFactory {
      // `name` is copied into the inner function because the outer call has ended by the time the
      // factory runs. Only string literals are passed, so the pointer stays valid.
      return [this, name] { return std::make_unique<LoggedService>(name, log); };
    };
    auto& s = p.services;
    s.http = plain("http");
    s.fs = plain("fs");
    s.process = plain("process");
    s.sentry = plain("sentry");
    s.single_instance = [this](SingleInstanceOptions o) {
      // A copy is kept so that a test can check the callback or call it itself, as a later launch
      // would.
      single_instance_options = o;
      return std::make_unique<LoggedService>("single-instance", log, [this](App& app) {
        // Init still returns ok after this. The early end travels through the app with its exit
        // code, not as an error, so the run ends with 0 instead of 101.
        if (second_instance) app.end_startup(0);  // handed over to the first instance
        return Status::ok();
      });
    };
    s.window_state = [this](window::WindowStateSettings o) {
      window_state_options = o;
      return std::make_unique<LoggedService>("window-state", log);
    };
    s.clipboard = plain("clipboard-manager");
    s.deep_link = plain("deep-link");
    s.shell = plain("shell");
    s.updater = [this] {
      return std::make_unique<LoggedService>(
          "updater", log,
          [this](App&) { return updater_error ? Status::fail(*updater_error) : Status::ok(); },
          [this](App& app) { app.exit(exit_code); });
    };
    return p;
  }
};

TEST(ReleaseName, IsTheNativePackageOnceNotTheAppVersion) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates and each thread writes to its
  // own element.
  std::vector<const std::string*> seen(8);
  // `i` is captured by value, since the loop changes it while earlier threads may still be
  // running.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &release_name(); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, &release_name());  // one stored text
  EXPECT_EQ(release_name(), "tovemark@0.0.0");
  // The count stays at 1 although eight threads and the lines above asked for the name, so
  // concurrent first calls do not compute it twice.
  EXPECT_EQ(release_name_computations(), 1);
  auto ctx = build_context(page_assets());
  EXPECT_EQ((*ctx)->package.version.to_string(), "0.1.1-beta.29");
  EXPECT_THAT(release_name(), ::testing::Not(HasSubstr("0.1.1")));
}

// The full log is compared, so an extra, missing or moved step fails the test. Exit notices come
// in the same order as the inits, while the guards are released in reverse order of their start.
TEST(ShellMain, StartsInOrderRunsAndReleasesGuardsCompanionFirst) {
  platform::MemoryPlatform platform;
  TestParts t;
  t.exit_code = 7;
  std::FILE* err = std::tmpfile();
  int code = shell_main(platform, t.make(), err);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(read_all(err), "");
  std::fclose(err);
  EXPECT_THAT(t.log,
              ElementsAre("client tovemark@0.0.0", "companion", "init built-in groups", "init http",
                          "init fs", "init process", "init sentry", "init single-instance",
                          "init window-state", "init clipboard-manager", "init deep-link",
                          "init shell", "init updater", "exit http", "exit fs", "exit process",
                          "exit sentry", "exit single-instance", "exit window-state",
                          "exit clipboard-manager", "exit deep-link", "exit shell", "exit updater",
                          "release companion", "release client"));
  // The window "main" was created hidden before the set-up hook registered the updater.
  auto* main = platform.window("main");
  // The platform outlives shell_main, so the window can still be inspected after the run.
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->is_visible());
  EXPECT_FALSE(main->is_decorated());
  EXPECT_EQ(main->inner_size(), (platform::PhysicalSize{1200, 800}));
  EXPECT_EQ(main->min_inner_size(), (platform::PhysicalSize{600, 450}));
}

// Only registers the services and reads their names; nothing is initialised. The updater is
// checked apart from the list because register_services leaves it to the set-up hook.
TEST(ShellMain, TheReleasedProgramRegistersTheNineServicesUnderTheirNames) {
  ShellParts parts = default_shell_parts();
  Builder b(parts.bridge(), parts.window_factory());
  register_services(b, parts.services);
  std::vector<std::string> names;
  for (const auto& s : b.services()) names.push_back(s->name());
  EXPECT_THAT(names, ElementsAre("http", "fs", "process", "sentry", "single-instance",
                                 "window-state", "clipboard-manager", "deep-link", "shell"));
  EXPECT_EQ(parts.services.updater()->name(), "updater");
}

// Every command the access list grants has a handler, and every handler a grant, apart from
// the few that are so by design. Services still standing in for their folder have none yet.
TEST(ShellMain, GrantedCommandsAndHandlersMatch) {
  // Granted, but refused on this platform: the tray does not exist here.
  const std::set<std::string> unsupported_services = {"tray"};
  // Handled, but the page may not call them.
  const std::set<std::string> ungranted = {"plugin:window-state|filename", "plugin:__channel|fetch",
                                           "plugin:fs|close"};
  // Granted, but the service has no such command: the page gets "Command watch not found".
  const std::set<std::string> unhandled = {"plugin:fs|watch", "plugin:fs|unwatch"};

  ShellParts parts = default_shell_parts();
  platform::MemoryPlatform p;
  auto context = build_context(page_assets());
  ASSERT_TRUE(context);
  auto shell_bridge = std::make_unique<bridge::ShellBridge>();
  // Taken before the move below; the built app keeps the bridge alive for the reads that follow.
  auto* bridge = shell_bridge.get();
  Builder b(std::move(shell_bridge), parts.window_factory());
  auto app = b.build(p, *context);
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(parts.window_factory()->create(**app, *(*context)->window("main")));

  // This second builder only lists the program's services and is never built, so none of them is
  // initialised.
  Builder program(parts.bridge(), parts.window_factory());
  register_services(program, parts.services);
  std::vector<std::shared_ptr<const Service>> services = bridge->core().groups();
  // The empty deleter makes these borrowed pointers: the builder keeps ownership, and the list
  // must not be used after it is gone.
  for (auto& s : program.services())
    services.push_back(std::shared_ptr<const Service>(s.get(), [](auto*) {}));
  // Added by hand, as register_services does not include it and its commands would otherwise look
  // like grants without a handler.
  auto updater = parts.services.updater();
  services.push_back(std::shared_ptr<const Service>(updater.get(), [](auto*) {}));

  std::set<std::string> handled;
  for (const auto& s : services) {
    // Builds the same key form the access list uses: service "fs" with command "close" gives
    // "plugin:fs|close".
    for (const auto& [command, c] : s->commands())
      handled.insert("plugin:" + s->name() + "|" + command);
  }
  std::set<std::string> granted;
  for (const auto& [key, grants] : bridge->core().acl().allowed()) granted.insert(key);

  for (const auto& key : granted) {
    // Cuts out the service name between the 7 characters of "plugin:" and the bar. In
    // "plugin:fs|watch" the bar is at 9, so 2 characters from position 7 give "fs".
    std::string service = key.substr(7, key.find('|') - 7);
    if (unsupported_services.count(service) || unhandled.count(key)) continue;
    EXPECT_TRUE(handled.count(key)) << key << " is granted but has no handler";
  }
  for (const auto& key : handled) {
    if (ungranted.count(key)) continue;
    EXPECT_TRUE(granted.count(key)) << key << " has a handler but no grant";
  }
  // Keeps the tray exemption honest: once a tray handler exists this fails, and the service can no
  // longer be skipped above.
  EXPECT_FALSE(handled.count("plugin:tray|new"));
}

TEST(ShellMain, GivesTheServicesTheirOptions) {
  platform::MemoryPlatform platform;
  TestParts t;
  std::FILE* err = std::tmpfile();
  // The exit code is of no interest here; the run is needed because the options reach the
  // factories only while shell_main assembles the services.
  shell_main(platform, t.make(), err);
  std::fclose(err);
  EXPECT_EQ(t.window_state_options.flags, 63u);
  EXPECT_EQ(t.window_state_options.no_auto_restore, std::vector<std::string>{"main"});
  EXPECT_TRUE(t.window_state_options.denylist.empty());
  EXPECT_EQ(t.window_state_options.filename, ".window-state.json");
  ASSERT_TRUE(t.single_instance_options.callback);
}

TEST(ShellMain, TheSingleInstanceCallbackForwardsToOnSecondInstance) {
  platform::MemoryPlatform platform;
  TestParts t;
  ShellParts parts = t.make();
  parts.services.updater = [&t] {
    // The null on_init becomes an empty function, so init succeeds and only the ready hook acts.
    return std::make_unique<LoggedService>("updater", t.log, nullptr, [&t](App& app) {
      // The page subscribes first, so the event forwarded by the callback has a listener to be
      // delivered to.
      bridge::testing::page_call(
          *t.shell_bridge, "plugin:event|listen",
          {{"event", "single-instance"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
          [](Answer) {});
      // Called as a second launch would cause it to be, with the command line and the working
      // folder. Both must arrive in the page as "args" and "cwd".
      t.single_instance_options.callback(app, {"/opt/tovemark", "tovemark://x?code=1"}, "/w");
      app.exit(0);
    });
  };
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shell_main(platform, std::move(parts), err), 0);
  std::fclose(err);
  const auto& scripts = platform.webview("main")->evaluated_scripts();
  // back() on an empty list would be undefined, so the test has to stop here if no script ran.
  ASSERT_FALSE(scripts.empty());
  EXPECT_THAT(scripts.back(),
              HasSubstr(R"({"args":["/opt/tovemark","tovemark://x?code=1"],"cwd":"/w"})"));
}

TEST(ShellMain, SecondInstanceInitialisesOnlyServicesOneToFiveAndEndsWithZero) {
  platform::MemoryPlatform platform;
  TestParts t;
  t.second_instance = true;
  std::FILE* err = std::tmpfile();
  int code = shell_main(platform, t.make(), err);
  std::fclose(err);
  EXPECT_EQ(code, 0);
  // The exact list also shows that the five initialised services get no exit notice when start-up
  // ends early, while both guards are still released.
  EXPECT_THAT(t.log, ElementsAre("client tovemark@0.0.0", "companion", "init built-in groups",
                                 "init http", "init fs", "init process", "init sentry",
                                 "init single-instance", "release companion", "release client"));
  EXPECT_EQ(platform.window("main"), nullptr);
  for (const auto& c : platform.calls()) EXPECT_NE(c, "platform: run");  // no loop ran
}

TEST(ShellMain, SetupHookFailureIsFatalWithItsTextAndCode101) {
  platform::MemoryPlatform platform;
  TestParts t;
  t.updater_error = "invalid pubkey";
  std::FILE* err = std::tmpfile();
  int code = shell_main(platform, t.make(), err);
  std::string text = read_all(err);
  std::fclose(err);
  EXPECT_EQ(code, 101);
  // The log must hold this text exactly, so record_fatal gets the bare message; the error stream
  // also carries the source position.
  const std::string message =
      "Failed to setup app: error encountered during setup hook: failed to initialize plugin "
      "`updater`: invalid pubkey";
  EXPECT_THAT(text, HasSubstr(message));
  EXPECT_THAT(text, HasSubstr("src/core/app.cc:"));  // where it was raised
  // Guards the end() - 3 below against a shorter log.
  ASSERT_GE(t.log.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(t.log.end() - 3, t.log.end()),
              ElementsAre("record " + message, "release companion", "release client"));
  // Fatal: no service got its exit notice.
  for (const auto& l : t.log) EXPECT_NE(l.rfind("exit ", 0), 0u) << l;
}

TEST(ShellMain, WindowCreationFailureIsFatalAndTheSetupHookDoesNotRun) {
  platform::MemoryPlatform platform;
  // Makes the platform refuse the web view. The window comes before the set-up hook, so the
  // updater must never be initialised.
  platform.create_webview_error = "no web view run time";
  TestParts t;
  std::FILE* err = std::tmpfile();
  int code = shell_main(platform, t.make(), err);
  std::string text = read_all(err);
  std::fclose(err);
  EXPECT_EQ(code, 101);
  EXPECT_THAT(text, HasSubstr("Failed to setup app: no web view run time"));
  for (const auto& l : t.log) EXPECT_NE(l, "init updater");
}

TEST(ShellMain, ServiceInitFailureAndMissingDisplayAreFatal) {
  {
    // Each block has its own platform and log, so the first failure cannot affect the second.
    platform::MemoryPlatform platform;
    TestParts t;
    ShellParts parts = t.make();
    parts.services.fs = [&t] {
      return std::make_unique<LoggedService>("fs", t.log,
                                             [](App&) { return Status::fail("no home folder"); });
    };
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(shell_main(platform, std::move(parts), err), 101);
    // A service registered before the run fails with this opening text, whereas a failure in the
    // set-up stage begins with "Failed to setup app".
    EXPECT_THAT(read_all(err), HasSubstr("error while running tovemark application: failed to "
                                         "initialize plugin `fs`: no home folder"));
    std::fclose(err);
    // The guards are released on the fatal path too, with the client last.
    EXPECT_EQ(t.log.back(), "release client");
  }
  {
    platform::MemoryPlatform platform;
    platform.init_error = "cannot open display";
    TestParts t;
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(shell_main(platform, t.make(), err), 101);
    EXPECT_THAT(read_all(err), HasSubstr("cannot open display"));
    std::fclose(err);
  }
}

TEST(ShellMain, AnExceptionInALoopCallbackIsFatalNotAnUnwind) {
  platform::MemoryPlatform platform;
  TestParts t;
  ShellParts parts = t.make();
  parts.services.updater = [&t, &platform] {
    return std::make_unique<LoggedService>("updater", t.log, nullptr, [&platform](App&) {
      // Posted rather than thrown directly, so the exception comes out of a loop callback and not
      // out of on_ready.
      platform.post([] { throw std::runtime_error("bad state"); });
    });
  };
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shell_main(platform, std::move(parts), err), 101);
  EXPECT_THAT(read_all(err), HasSubstr("uncaught exception: bad state"));
  std::fclose(err);
  // Reaching this line shows that the exception was turned into an exit code and that the guards
  // were released in the usual way.
  EXPECT_EQ(t.log.back(), "release client");
}

TEST(ShellMain, ClosingTheWindowEndsWithZeroAfterTheExitNotices) {
  platform::MemoryPlatform platform;
  TestParts t;
  ShellParts parts = t.make();
  parts.services.updater = [&t, &platform] {
    return std::make_unique<LoggedService>("updater", t.log, nullptr, [&platform](App&) {
      // Nothing calls app.exit here: closing the only window is what ends the loop, and the exit
      // notices still come before the guards are released.
      platform.post([&platform] { platform.window("main")->user_close(); });
    });
  };
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shell_main(platform, std::move(parts), err), 0);
  std::fclose(err);
  EXPECT_THAT(std::vector<std::string>(t.log.end() - 3, t.log.end()),
              ElementsAre("exit updater", "release companion", "release client"));
}

TEST(ShellMain, ThePageCanShowTheWindowThroughItsOwnCommand) {
  platform::MemoryPlatform platform;
  TestParts t;
  ShellParts parts = t.make();
  std::optional<platform::SchemeResponse> answer;
  parts.services.updater = [&] {
    return std::make_unique<LoggedService>("updater", t.log, nullptr, [&](App& app) {
      // The inner function runs after on_ready has returned. `app` refers to the App itself, which
      // is still alive while the loop runs.
      platform.post([&] {
        answer = platform.webview("main")->fetch(
            "ipc", bridge::testing::ipc_request(*t.shell_bridge, "show_main_window"));
        app.exit(0);
      });
    });
  };
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shell_main(platform, std::move(parts), err), 0);
  std::fclose(err);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The window starts hidden, as the start-up test shows, so being visible here is the command's
  // doing.
  EXPECT_TRUE(platform.window("main")->is_visible());
}

TEST(AllocationFailure, NamesTheSizeAndEndsAtOnce) {
  EXPECT_EQ(out_of_memory_message(4096), "memory allocation of 4096 bytes failed");
  // 2 to the power 62, far beyond what current 64-bit systems can map, so the request fails
  // without using up memory.
  const size_t huge = size_t(1) << 62;
  // The statement runs in a child process, so the handler and the abrupt end do not touch this
  // one. The anchors require the message to be the whole error output.
  EXPECT_DEATH(
      {
        install_out_of_memory_handler();
        void* p = ::operator new(huge);
        ::operator delete(p);
      },
      "^memory allocation of 4611686018427387904 bytes failed\n$");
}

}  // namespace
}  // namespace tovemark
