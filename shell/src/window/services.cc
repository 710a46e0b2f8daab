/*
 * Wraps the single-instance, deep-link, window and window-state code in the Service interface and
 * builds each service through a factory at the end. A handler returns false for a command it does
 * not know, and otherwise takes on the answer, mostly from a task given to app.spawn. Such tasks
 * work on copies and shared pointers, since the message ends with the call. The window-state
 * service also keeps its own list of open windows under windows_lock_, because workers search that
 * list while window events change it.
 */
#include "window/services.h"

#include <mutex>

#include "platform/single_instance.h"
#include "window/command_args.h"
#include "window/deep_link.h"
#include "window/platform_window.h"
#include "window/single_instance_service.h"
#include "window/window_commands.h"
#include "window/window_services.h"
#include "window/window_state.h"

namespace tovemark::window {

namespace {

// Null when the body is not JSON. The pointer leads into the message and is good only as long as
// the message lives.
const Json* json_args(const InvokeMessage& m) { return std::get_if<Json>(&m.body); }

void answer(const ResponderPtr& r, const Outcome<Json>& o) {
  if (o) r->resolve(o.value());
  else r->reject(o.error());
}

// A command without a result resolves with JSON null, so its caller still gets a reply.
void answer(const ResponderPtr& r, const Status& s) {
  if (s) r->resolve(nullptr);
  else r->reject(s.error());
}

// ---------------------------------------------------------------------------------------

class SingleInstancePlugin final : public Service {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }

  // The callback is copied into the closure, but app is captured by reference, so app must outlive
  // service_.
  Status init(App& app, const Json&) override {
    auto callback = callback_;
    service_ = std::make_unique<SingleInstanceService>(
        [&app, callback](std::vector<std::string> args, std::string cwd) {
          if (callback) callback(app, std::move(args), std::move(cwd));
        },
        [&app](std::function<void()> task) { app.post_to_main(std::move(task)); });
    platform::Handoff handoff;
    handoff.cwd = app.platform().current_directory();
    // If utf8_lossy would alter the folder name, an empty one is sent instead of a changed path
    // that may name another folder.
    if (platform::utf8_lossy(handoff.cwd) != handoff.cwd) handoff.cwd.clear();
    handoff.args = app.platform().command_line();
    auto outcome = service_->initialise(app.context().config.identifier, handoff,
                                        app.platform().known_folder(platform::KnownFolder::Runtime));
    // Only a launch that was handed over ends startup. After any other outcome startup goes on,
    // and init reports ok in both cases.
    if (outcome == SingleInstanceService::Outcome::kHandedOff) app.end_startup(0);
    return Status::ok();
  }
  void on_exit(App&) override {
    // service_ is still null if init never ran.
    if (service_) service_->on_exit();
  }

 private:
  SecondInstanceCallback callback_;
  std::unique_ptr<SingleInstanceService> service_;
};

// ---------------------------------------------------------------------------------------

class DeepLinkPlugin final : public Service {
 public:
  std::string name() const override { return "deep-link"; }
  Status init(App&, const Json& config) override {
    auto parsed = parse_deep_link_config(config);
    // A configuration that does not parse fails init with the parser's own message.
    if (!parsed) return Status::fail(parsed.error());
    config_ = std::move(parsed.value());
    return Status::ok();
  }
  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    if (message.command != "get_current") return false;
    // The rejection goes through spawn, so the responder is not called directly from within
    // handle.
    app.spawn([responder] { responder->reject(kUnsupportedPlatform); });
    return true;
  }

 private:
  DeepLinkConfig config_;
};

// ---------------------------------------------------------------------------------------

class WindowPlugin final : public Service {
 public:
  std::string name() const override { return "window"; }
  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    static const Json empty = Json::object();
    const Json* args = json_args(message);
    // Resolve the windows here, on the main thread; the command runs on a worker.
    std::map<std::string, std::shared_ptr<CommandWindow>> windows;
    // This is a snapshot: a window opened later is not found by the command, and one closed
    // meanwhile stays alive through its shared pointer.
    for (const auto& label : app.window_labels())
      windows[label] = std::make_shared<PlatformWindow>(app.platform(), app.window(label));
    // Copied because the task outlives message. A body that is not JSON counts as an object
    // without arguments.
    Json body = args ? *args : empty;
    std::string command = message.command;
    std::string calling = message.window_label;
    // Unknown commands are answered by the bridge.
    if (!is_window_command(command)) return false;
    app.spawn([=, windows = std::move(windows)] {
      auto find = [&](const std::string& label) -> std::shared_ptr<CommandWindow> {
        auto it = windows.find(label);
        // An unknown label gives null, which run_window_command has to handle.
        return it == windows.end() ? nullptr : it->second;
      };
      auto r = run_window_command(command, body, calling, find);
      if (r) answer(responder, *r);
    });
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------

WindowStatePlugin::WindowStatePlugin(WindowStateSettings settings) : settings_(std::move(settings)) {}

// Builds the service that the event methods below use without a null check, so init must run
// before any window event. Without a roaming folder, file stays empty and the service is still
// created.
Status WindowStatePlugin::init(App& app, const Json&) {
  std::optional<std::filesystem::path> file;
  if (auto roaming = app.platform().known_folder(platform::KnownFolder::RoamingData))
    file = *roaming / app.context().config.identifier / settings_.filename;
  state_ = std::make_unique<WindowStateService>(
      file, settings_.flags, settings_.no_auto_restore,
      [this] {
        // Returns a copy so that the lock is free before the caller queries the windows. Those
        // queries wait for the main thread, and would deadlock if a window event there were
        // waiting for this lock.
        std::lock_guard lock(windows_lock_);
        std::vector<std::shared_ptr<StateWindow>> open(windows_.begin(), windows_.end());
        return open;
      },
      settings_.denylist);
  return Status::ok();
}

// Lists the window first and restores second. The inner block releases the lock before the call
// into state_, which may ask for the open windows and so take the same lock.
void WindowStatePlugin::on_window_created(App& app, platform::Window& window) {
  auto w = std::make_shared<PlatformWindow>(app.platform(), app.window(window.label()));
  {
    std::lock_guard lock(windows_lock_);
    windows_.push_back(w);
  }
  state_->on_window_created(*w);
}

void WindowStatePlugin::window_moved(const std::string& label, PhysicalPosition position) {
  state_->on_moved(label, position);
}

void WindowStatePlugin::window_close_requested(const std::string& label) {
  // A label that is no longer listed is ignored.
  if (auto w = find(label)) state_->on_close_requested(*w);
}

// Drops only the list's reference; a worker that already found the window keeps it alive until its
// command ends.
void WindowStatePlugin::window_destroyed(const std::string& label) {
  std::lock_guard lock(windows_lock_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

// Returns a shared pointer, not a reference, because window_destroyed may erase the entry as soon
// as the lock is released.
std::shared_ptr<PlatformWindow> WindowStatePlugin::find(const std::string& label) {
  std::lock_guard lock(windows_lock_);
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

bool WindowStatePlugin::handle(App& app, InvokeMessage message, ResponderPtr responder) {
  static const Json empty = Json::object();
  const Json* a = json_args(message);
  const Json args = a ? *a : empty;
  const std::string& command = message.command;
  if (command == "restore_state") {
    // Runs on a worker because window calls wait for the main thread. The task captures this, so
    // the plugin must outlive it. Arguments are checked in order: if both are bad, the label's
    // error is the one reported.
    app.spawn([this, args, command, responder] {
      auto label = string_arg(args, "label", command);
      if (!label) return responder->reject(label.error());
      auto flags = u32_arg(args, "flags", command);
      if (!flags) return responder->reject(flags.error());
      answer(responder, restore_state_command(
                            *state_,
                            [this](const std::string& l) -> std::shared_ptr<StateWindow> { return find(l); },
                            label.value(), flags.value()));
    });
    return true;
  }
  if (command == "save_window_state") {
    app.spawn([this, args, command, responder] {
      auto flags = u32_arg(args, "flags", command);
      if (!flags) return responder->reject(flags.error());
      answer(responder, save_window_state_command(*state_, flags.value()));
    });
    return true;
  }
  if (command == "filename") {
    // Answered at once, as it needs neither a window nor the state file.
    responder->resolve(settings_.filename);
    return true;
  }
  return false;
}

void WindowStatePlugin::on_exit(App&) {
  if (state_) state_->on_exit();
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback callback) {
  // The callback may be empty; the closure made in init tests it before each call.
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

std::unique_ptr<Service> make_window_state_service(WindowStateSettings settings) {
  return std::make_unique<WindowStatePlugin>(std::move(settings));
}

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkPlugin>(); }

std::unique_ptr<Service> make_window_service() { return std::make_unique<WindowPlugin>(); }

}  // namespace tovemark::window
