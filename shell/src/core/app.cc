/*
 * Builds the application, runs its event loop and winds it down, keeping the windows, web views
 * and services in between. Builder::build moves its parts into an App and initialises the bridge
 * and then the services; Builder::run creates the windows inside the loop and collects the outcome
 * afterwards. Ending is always a request: exit and fatal record their state on the main thread and
 * ask the platform to quit, and run looks at that state once the loop has returned. Because these
 * two hop to the main thread by themselves, their flags need no lock.
 */
#include "core/app.h"

#include <algorithm>

namespace tovemark {

namespace {

// How long the end of a run waits for asynchronous commands under way.
constexpr std::chrono::seconds kExitWait{2};

}  // namespace

App::App(platform::Platform& platform, std::shared_ptr<const Context> context)
    : platform_(platform), context_(std::move(context)) {}

// The pool is shut down while the other members still exist, because its tasks may use the app.
App::~App() { pool_.shutdown(); }

// Returns null for an unknown label.
std::shared_ptr<platform::Window> App::window(const std::string& label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::shared_ptr<platform::WebView> App::webview(const std::string& label) const {
  for (const auto& w : webviews_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label());
  return out;
}

std::vector<std::string> App::webview_labels() const {
  std::vector<std::string> out;
  for (const auto& w : webviews_) out.push_back(w->label());
  return out;
}

void App::add_window(std::shared_ptr<platform::Window> window) {
  // Registered before the services are told, so a service that looks the window up by label in its
  // notice finds it.
  windows_.push_back(window);
  for (auto& s : services_) s->on_window_created(*this, *window);
}

void App::add_webview(std::shared_ptr<platform::WebView> webview) {
  webviews_.push_back(webview);
  for (auto& s : services_) s->on_webview_created(*this, *webview);
}

void App::remove_window(const std::string& label) {
  // Web views are matched by the label of their window, not by their own, so all those in the
  // window go with it.
  std::erase_if(webviews_, [&](const auto& w) { return w->window_label() == label; });
  auto before = windows_.size();
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
  // The size comparison makes sure a window was really removed: an unknown label does not end an
  // app that has no windows yet.
  if (before != windows_.size() && windows_.empty()) exit(0);
}

Service* App::service(const std::string& name) const {
  for (const auto& s : services_)
    if (s->name() == name) return s.get();
  return nullptr;
}

namespace {

std::string init_failure(const std::string& name, const std::string& reason) {
  return "failed to initialize plugin `" + name + "`: " + reason;
}

}  // namespace

Status App::register_service(std::unique_ptr<Service> service) {
  Service& s = *service;
  // Added before its init, so the service can already be found by name while it initialises.
  services_.push_back(std::move(service));
  if (auto st = s.init(*this, context_->service_config(s.name())); !st) {
    // The message is composed before pop_back, which destroys the service and with it the name `s`
    // refers to.
    auto message = init_failure(s.name(), st.error());
    services_.pop_back();
    return Status::fail(std::move(message));
  }
  return Status::ok();
}

void App::window_event(const std::string& label, const WindowEvent& event) {
  for (auto& s : services_) s->on_window_event(*this, label, event);
}

// Called from another thread, this returns before the quit has been asked for. On the main thread
// the first call decides the code and later ones do nothing.
void App::exit(int code) {
  if (!platform_.is_main_thread()) {
    post_to_main([this, code] { exit(code); });
    return;
  }
  if (exiting_) return;
  exiting_ = true;
  platform_.quit(code);
}

void App::end_startup(int code) {
  // The first code is kept. Being an optional, it tells a wanted exit code of 0 from no request at
  // all.
  if (!startup_end_) startup_end_ = code;
}

void App::fatal(std::string message, std::source_location where) {
  if (!platform_.is_main_thread()) {
    // The location is handed on explicitly; the default argument would otherwise name this line
    // instead of the caller's.
    post_to_main([this, m = std::move(message), where]() mutable { fatal(std::move(m), where); });
    return;
  }
  if (fatal_) return;  // the first fatal error is the one reported
  fatal_ = std::move(message);
  fatal_location_ = describe_location(where);
  // Does not look at `exiting_`, so a fatal error raised after a normal quit is still recorded and
  // turns the outcome into 101.
  platform_.quit(101);
}

std::string describe_location(const std::source_location& where) {
  // The last "/src/" counts: "/src/shell/src/core/app.cc" becomes "src/core/app.cc". A path
  // without that part is printed whole.
  std::string file = where.file_name();
  // Print the path from the source folder on, not the machine's path.
  if (auto at = file.rfind("/src/"); at != std::string::npos) file = file.substr(at + 1);
  return file + ":" + std::to_string(where.line());
}

// ---------------------------------------------------------------------------------------

Builder::Builder(std::unique_ptr<Bridge> bridge, std::unique_ptr<WindowFactory> window_factory)
    : bridge_(std::move(bridge)), window_factory_(std::move(window_factory)) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

// Only stores the function; build calls it once the App exists.
Builder& Builder::commands(std::function<CommandTable(App&)> make) {
  app_commands_ = std::move(make);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(platform::Platform& platform,
                                            std::shared_ptr<const Context> context) {
  auto app = std::make_unique<App>(platform, std::move(context));
  // Building moves both pointers out, so a second build on the same builder ends here, even if the
  // first one failed later on.
  if (!bridge_ || !window_factory_) return Error{"the builder was already used"};
  app->bridge_ = std::move(bridge_);
  app->window_factory_ = std::move(window_factory_);
  // Made before the bridge's init, so the bridge finds the command table in place, but no service
  // exists yet for `make` to look up.
  if (app_commands_) app->app_commands_ = app_commands_(*app);
  app->setup_ = std::move(setup_);

  if (auto st = app->bridge_->init(*app); !st) return Error{st.error()};

  // Each service is initialised at its turn; a later one does not exist for an earlier
  // one's init (App::service finds only those already initialised).
  auto pending = std::move(services_);
  for (auto& service : pending) {
    // The reference remains valid after the move, since only the pointer changes hands and not the
    // service.
    Service& s = *service;
    app->services_.push_back(std::move(service));
    // On failure the app is dropped together with the services initialised so far; they get no
    // on_exit, which is sent only by run.
    if (auto st = s.init(*app, app->context().service_config(s.name())); !st)
      return Error{init_failure(s.name(), st.error())};
    // The services still in `pending` are destroyed without ever being initialised.
    if (app->startup_end_) break;
  }
  return app;
}

RunOutcome Builder::run(std::unique_ptr<App> app) {
  App& a = *app;
  // Start-up was ended by a service, so no loop runs, no window is created and no exit notice is
  // sent.
  if (a.startup_end_) return {*a.startup_end_, std::nullopt, {}, {}};

  a.platform_.set_callback_failure_handler(
      [&a](std::string what) { a.fatal("uncaught exception: " + what); });
  int code = a.platform_.run([&a] {
    for (const auto& config : a.context().config.windows) {
      // The first window that fails ends the start-up; those after it, the set-up hook and
      // on_ready are skipped.
      if (auto st = a.window_factory_->create(a, config); !st) {
        a.fatal("Failed to setup app: " + st.error());
        return;
      }
    }
    if (a.setup_) {
      if (auto st = a.setup_(a); !st) {
        a.fatal("Failed to setup app: error encountered during setup hook: " + st.error());
        return;
      }
    }
    // A window or hook may have called fatal and still returned success, so the flag is checked
    // before the services are told they are ready.
    if (a.has_fatal()) return;
    for (auto& s : a.services_) s->on_ready(a);
  });

  // The handler refers to the app, which may be destroyed when this function returns, so it is
  // taken out first.
  a.platform_.set_callback_failure_handler({});
  RunOutcome outcome{code, std::nullopt, {}, {}};
  if (a.fatal_) {
    // The code is set here whatever the loop returned, for example when a normal quit came before
    // the fatal error. Neither the services nor the bridge get an exit notice on this path.
    outcome.exit_code = 101;
    outcome.fatal = a.fatal_;
    outcome.fatal_location = a.fatal_location_;
  } else {
    for (auto& s : a.services_) s->on_exit(a);
    a.bridge_->on_exit(a);
  }
  // Past the two seconds, ownership moves into the outcome, since returning would otherwise
  // destroy the app under a running command. The reference `a` stays valid either way.
  if (!a.pool_.finish_within(kExitWait)) outcome.busy = std::move(app);
  return outcome;
}

// Errors before the loop become the same kind of outcome as a fatal error, with code 101. They
// arrive as plain text, so the reported location is the line here that turns them into an outcome.
RunOutcome Builder::run(platform::Platform& platform, std::shared_ptr<const Context> context) {
  if (auto st = platform.init(); !st)
    return {101,
            "error while running tovemark application: " + st.error(),
            describe_location(std::source_location::current()),
            {}};
  auto app = build(platform, std::move(context));
  if (!app)
    return {101,
            "error while running tovemark application: " + app.error(),
            describe_location(std::source_location::current()),
            {}};
  return run(std::move(app).value());
}

}  // namespace tovemark
