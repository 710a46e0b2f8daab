// The application core: the builder, the running App handle and the two seams through
// which the bridge (commands, events, serving the page) and the window code plug in.
//
//   Builder b(std::move(bridge), std::move(window_factory));
//   b.service(...); b.commands(...); b.setup(...);   // ordered services, own commands, hook
//   auto outcome = b.run(platform, context);        // build, run the loop, shut down
//
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/context.h"
#include "core/invoke.h"
#include "core/resources.h"
#include "core/service.h"
#include "core/thread_pool.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace tovemark {

class App;

// An event ready for delivery: its name, the name as a JSON string literal, and the
// payload as JSON text.
struct EmissionRecord {
  std::string name;
  std::string encoded_name;
  std::string encoded_payload;
};

// The page–shell bridge: command transport and routing, access list, built-in command
// groups, event delivery and serving the page (bridge/shell_bridge.h is the one there is).
class Bridge {
 public:
  virtual ~Bridge() = default;
  // Registers and initialises the built-in command groups; runs before any service's init.
  virtual Status init(App& app) = 0;
  // Adds the bridge's schemes, page scripts and message handler to a web view about to be
  // created in window `window_label`.
  virtual void prepare_webview(App& app, const std::string& window_label,
                               platform::WebViewOptions& options) = 0;
  // Delivers `event` to the listeners of every web view (`target` nullopt) or of the web
  // view labelled `target`. An error when a web view cannot take the delivery.
  virtual Status emit(App& app, const EmissionRecord& event,
                      const std::optional<std::string>& target) = 0;
  // Adds a command group of the shell itself (the window commands): routed before the app's
  // services, its page script after theirs. Before the first web view is prepared.
  virtual void add_group(std::unique_ptr<Service> group) = 0;
  // Whether the page in web view `webview` listens for `event`.
  virtual bool listens(const std::string& webview, const std::string& event) const = 0;
  // The resource table of a web view (made on first use). Any thread.
  virtual std::shared_ptr<ResourceTable> resources(const std::string& webview) = 0;
  // The page's channel `id` in web view `webview` (bridge/args.h channel_arg reads one from
  // the arguments). Any thread.
  virtual Channel channel(const std::string& webview, std::uint32_t id) = 0;
  // The app is ending: drop per-web-view state (resource tables).
  virtual void on_exit(App& app) {}
};

// Creates the windows of the configuration with their web views and registers them on
// the App (App::add_window / add_webview), each with the context's default window icon,
// its web view prepared by Bridge::prepare_webview and its profile below the local data
// folder named after the identifier. The window folder provides the real one.
class WindowFactory {
 public:
  virtual ~WindowFactory() = default;
  virtual Status create(App& app, const WindowConfig& config) = 0;
};

// The set-up hook, run once when the windows exist.
using SetupHook = std::function<Status(App&)>;

class App;

// How a run ended.
struct RunOutcome {
  int exit_code = 0;
  // Set when the run ended through a fatal error: the message to report (exit 101) and
  // where it was raised ("src/main/app.cc:12").
  std::optional<std::string> fatal;
  std::string fatal_location;
  // Set when an asynchronous command still ran when the run ended (one waiting on the
  // network, say): the app, which its worker still uses. The process ends without
  // destroying it (Platform::exit_now).
  std::unique_ptr<App> busy;
};

// "src/main/app.cc:12" for a source location.
std::string describe_location(const std::source_location& where);

class App {
 public:
  App(platform::Platform& platform, std::shared_ptr<const Context> context);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return *context_; }
  platform::Platform& platform() { return platform_; }
  Bridge& bridge() { return *bridge_; }

  // Windows and web views by label.
  std::shared_ptr<platform::Window> window(const std::string& label) const;
  std::shared_ptr<platform::WebView> webview(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::vector<std::string> webview_labels() const;
  // Registers a created window (services get on_window_created).
  void add_window(std::shared_ptr<platform::Window> window);
  void add_webview(std::shared_ptr<platform::WebView> webview);
  // A window was destroyed: forgets it and its web views; the last one ends the app
  // with code 0.
  void remove_window(const std::string& label);

  // The registered services in initialisation order.
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
  Service* service(const std::string& name) const;
  // Registers a service on the running app and initialises it at once (it comes after
  // all others). Error: "failed to initialize plugin `<name>`: <reason>".
  Status register_service(std::unique_ptr<Service> service);

  // The program's own commands (names without "plugin:"), routed by the bridge.
  const CommandTable& app_commands() const { return app_commands_; }
  // Tells every service about a window event (main thread).
  void window_event(const std::string& label, const WindowEvent& event);

  // Runs `task` on the main thread. Any thread.
  void post_to_main(std::function<void()> task) { platform_.post(std::move(task)); }
  // Runs `task` on the thread pool of the asynchronous commands. Any thread.
  void spawn(std::function<void()> task) { pool_.submit(std::move(task)); }
  ThreadPool& thread_pool() { return pool_; }

  // Normal quit: ends the event loop with `code`; the services then get their exit
  // notice. Any thread.
  void exit(int code);
  // Ends start-up during a service's init (the second-instance hand-off): no further
  // service is initialised and the process ends with `code`.
  void end_startup(int code);
  std::optional<int> startup_end_code() const { return startup_end_; }
  // A fatal error: the loop tears itself down and the run ends with `message` (exit 101).
  // Never unwinds; the caller just returns. Any thread.
  void fatal(std::string message, std::source_location where = std::source_location::current());
  bool has_fatal() const { return fatal_.has_value(); }

 private:
  friend class Builder;
  platform::Platform& platform_;
  std::shared_ptr<const Context> context_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<WindowFactory> window_factory_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandTable app_commands_;
  SetupHook setup_;
  std::vector<std::shared_ptr<platform::Window>> windows_;
  std::vector<std::shared_ptr<platform::WebView>> webviews_;
  ThreadPool pool_;
  std::optional<int> startup_end_;
  std::optional<std::string> fatal_;
  std::string fatal_location_;
  bool exiting_ = false;
};

class Builder {
 public:
  Builder(std::unique_ptr<Bridge> bridge, std::unique_ptr<WindowFactory> window_factory);
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Services are initialised in the order they are added.
  Builder& service(std::unique_ptr<Service> service);
  // The program's own commands, made for the app when it is built (none by default).
  Builder& commands(std::function<CommandTable(App&)> make);
  // Replaces the default set-up hook (which does nothing).
  Builder& setup(SetupHook hook);

  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }

  // Builds the app: bridge init (built-in groups), then each service's init in order.
  // A service that calls App::end_startup stops the build; the App is returned with
  // startup_end_code() set. An init failure is returned as
  // "failed to initialize plugin `<name>`: <reason>".
  Result<std::unique_ptr<App>> build(platform::Platform& platform,
                                     std::shared_ptr<const Context> context);

  // Build and run: platform init, build, then the event loop. When the loop is ready:
  // the configured windows are created in order, then the set-up hook runs, then the
  // services' on_ready. After the loop: exit notices, then the outcome. The asynchronous
  // commands under way get a moment to finish, not more: a quit ends promptly.
  static RunOutcome run(std::unique_ptr<App> app);
  RunOutcome run(platform::Platform& platform, std::shared_ptr<const Context> context);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  std::function<CommandTable(App&)> app_commands_;
  SetupHook setup_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<WindowFactory> window_factory_;
};

}  // namespace tovemark
