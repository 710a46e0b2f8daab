/*
 * Provides the services for single-instance launches, saved window state and deep links. The make_
 * functions at the end build them, and the App then drives them through init, window callbacks and
 * on_exit. WindowStateService keeps the list of open windows, guarded by windows_lock_, and the
 * store it creates reads that list through a callback. Its init has to run before window events
 * and state commands, because they use the store.
 */
#include "window/window_services.h"

#include <cstdio>
#include <mutex>

#include "bridge/args.h"
#include "platform/single_instance.h"
#include "platform/utf8.h"
#include "window/deep_link.h"
#include "window/platform_window.h"
#include "window/single_instance_handoff.h"
#include "window/window_commands.h"
#include "window/window_state.h"
#include "window/window_state_service.h"

namespace tovemark::window {

namespace {

Answer answer(const Status& s) { return s ? Answer::ok() : Answer::error(s.error()); }

// Returns a copy, with an empty object for a call without JSON, so a required argument is then
// reported as missing.
Json json_args(const Invoke& inv) {
  const Json* args = inv.json();
  return args ? *args : Json::object();
}

// ---------------------------------------------------------------------------------------

class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback)
      : Service("single-instance"), callback_(std::move(callback)) {}

  Status init(App& app, const Json&) override {
    // Copied so that the lambda owns its callback and does not need this service; app is held by
    // reference and has to outlive the handoff.
    auto callback = callback_;
    service_ = std::make_unique<SingleInstanceHandoff>(
        [&app, callback](std::vector<std::string> args, std::string cwd) {
          if (callback) callback(app, std::move(args), std::move(cwd));
        },
        [&app](std::function<void()> task) { app.post_to_main(std::move(task)); });
    platform::Handoff handoff;
    handoff.cwd = app.platform().current_directory();
    // A directory that is not valid UTF-8 is sent as an empty string, so the arguments can still
    // be handed over.
    if (!platform::utf8_valid(handoff.cwd)) handoff.cwd.clear();
    handoff.args = app.platform().command_line();
    auto outcome =
        service_->initialise(app.context().config.identifier, handoff,
                             app.platform().known_folder(platform::KnownFolder::Runtime));
    // Exit code 0, as the launch did its job by reaching the running instance. init reports
    // success for each outcome, so the exit code and not the Status tells how the launch went.
    if (outcome == SingleInstanceHandoff::Outcome::kHandedOff) app.end_startup(0);
    if (outcome == SingleInstanceHandoff::Outcome::kUnanswered) {
      // Never hang: the other instance is there but took nothing in time.
      std::fprintf(stderr,
                   "tovemark: the running instance did not take this launch's arguments within "
                   "%lld s; ending\n",
                   static_cast<long long>(platform::kHandoffWait.count() / 1000));
      app.end_startup(1);
    }
    return Status::ok();
  }
  void on_exit(App&) override {
    // There is nothing to shut down when init never ran.
    if (service_) service_->on_exit();
  }

 private:
  SecondInstanceCallback callback_;
  std::unique_ptr<SingleInstanceHandoff> service_;
};

// ---------------------------------------------------------------------------------------

class DeepLinkService final : public Service {
 public:
  DeepLinkService() : Service("deep-link") {
    // Registered although it cannot succeed, so the page gets the specific platform error for it.
    add_command("get_current", Mode::kAsync,
                [](Invoke&) { return Answer::error(kUnsupportedPlatform); });
  }
  Status init(App&, const Json& config) override {
    auto parsed = parse_deep_link_config(config);
    // A configuration that does not parse makes init fail with the parser's text.
    if (!parsed) return Status::fail(parsed.error());
    config_ = std::move(parsed.value());
    return Status::ok();
  }

 private:
  DeepLinkConfig config_;
};

// ---------------------------------------------------------------------------------------

}  // namespace

// ---------------------------------------------------------------------------------------

WindowStateService::WindowStateService(WindowStateSettings settings)
    : Service("window-state"), settings_(std::move(settings)) {
  // Converts the found PlatformWindow to the StateWindow pointer the store works with. this-> is
  // required: inside its own initialiser the bare name would mean the lambda variable, not the
  // member function.
  auto find = [this](const std::string& l) -> std::shared_ptr<StateWindow> {
    return this->find(l);
  };
  add_command("restore_state", Mode::kAsync, [this, find](Invoke& inv) {
    Json args = json_args(inv);
    // Both arguments are required; bridge::arg throws if one is missing or mistyped, so the store
    // is not touched.
    auto label = bridge::arg<std::string>(args, "label", inv.command);
    auto flags = bridge::arg<std::uint32_t>(args, "flags", inv.command);
    return answer(restore_state_command(*state_, find, label, flags));
  });
  add_command("save_window_state", Mode::kAsync, [this](Invoke& inv) {
    auto flags = bridge::arg<std::uint32_t>(json_args(inv), "flags", inv.command);
    return answer(save_window_state_command(*state_, flags));
  });
  add_command("filename", Mode::kSync, [this](Invoke&) { return Answer::ok(settings_.filename); });
}

Status WindowStateService::init(App& app, const Json&) {
  // Stays empty when the platform has no roaming folder, and the store is then created without a
  // path. Otherwise the file lies in a folder named after the application's identifier.
  std::optional<std::filesystem::path> file;
  if (auto roaming = app.platform().known_folder(platform::KnownFolder::RoamingData))
    file = *roaming / app.context().config.identifier / settings_.filename;
  state_ = std::make_unique<WindowStateStore>(
      file, settings_.flags, settings_.no_auto_restore,
      [this] {
        // The open windows are copied under the lock, and the store walks the copy after it is
        // released. Each shared_ptr keeps its window object alive even if the window is destroyed
        // meanwhile.
        std::lock_guard lock(windows_lock_);
        std::vector<std::shared_ptr<StateWindow>> open(windows_.begin(), windows_.end());
        return open;
      },
      settings_.denylist);
  return Status::ok();
}

void WindowStateService::on_window_created(App& app, platform::Window& window) {
  auto w = std::make_shared<PlatformWindow>(app.platform(), app.window(window.label()));
  {
    // The inner scope ends the lock before the store is told, so the store may ask for the open
    // windows from there without locking twice. The window is listed by then and is part of that
    // answer.
    std::lock_guard lock(windows_lock_);
    windows_.push_back(w);
  }
  state_->on_window_created(*w);
}

void WindowStateService::on_window_event(App&, const std::string& label, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::kMoved:
      state_->on_moved(label, event.position);
      break;
    case WindowEvent::Kind::kCloseRequested:
      // find() has released the lock when the store is called. A window no longer listed is
      // skipped.
      if (auto w = find(label)) state_->on_close_requested(*w);
      break;
    case WindowEvent::Kind::kDestroyed: {
      std::lock_guard lock(windows_lock_);
      // Drops only this service's reference to the window; the store is not told about the
      // destruction.
      std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
      break;
    }
  }
}

std::shared_ptr<PlatformWindow> WindowStateService::find(const std::string& label) {
  std::lock_guard lock(windows_lock_);
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

void WindowStateService::on_exit(App&) {
  // The store exists only after init, so an exit before that has nothing to pass on.
  if (state_) state_->on_exit();
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstanceService>(std::move(callback));
}

std::unique_ptr<Service> make_window_state_service(WindowStateSettings settings) {
  return std::make_unique<WindowStateService>(std::move(settings));
}

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace tovemark::window
