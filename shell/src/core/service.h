// A shell service: a named table of page commands with its own start-up and exit work.
//
//   class ClipboardService : public Service {
//    public:
//     ClipboardService() : Service("clipboard-manager") {
//       add_command("read_text", Mode::kAsync, [](Invoke& inv) {
//         auto label = bridge::opt_arg<std::string>(inv, "label");  // throws: page error
//         ...
//         return Answer::ok(text);
//       });
//     }
//   };
//
// The page calls "plugin:clipboard-manager|read_text". kSync handlers run on the main thread;
// kAsync ones on the worker pool (argument extraction included). A handler returns its answer,
// throws (what() becomes the error text), or returns Answer::later() and answers through
// inv.responder itself, exactly once, from any thread. Whether the page may call a command is
// the access list's business (bridge/acl.cc), not the service's.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/invoke.h"
#include "core/json.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace tovemark {

class App;

enum class Mode { kSync, kAsync };
using Handler = std::function<Answer(Invoke&)>;

struct Command {
  Mode mode = Mode::kSync;
  Handler run;
};

// Commands by name (the part after "|", or the program's own full names).
using CommandTable = std::map<std::string, Command, std::less<>>;

// What happened to a window, for the services that follow windows.
struct WindowEvent {
  enum class Kind { kMoved, kCloseRequested, kDestroyed };
  Kind kind;
  platform::PhysicalPosition position{};  // kMoved
};

class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The name the page uses in "plugin:<name>|<command>".
  const std::string& name() const { return name_; }
  const CommandTable& commands() const { return commands_; }
  // Script run at the start of every app document, after the bridge's own.
  const std::string& script() const { return script_; }

  // Adds (or replaces) a command. Before the service handles calls: in the constructor or
  // in init.
  void add_command(std::string command, Mode mode, Handler run) {
    commands_[std::move(command)] = {mode, std::move(run)};
  }
  void set_script(std::string script) { script_ = std::move(script); }

  // Called once while the app is built, in registration order, on the main thread, with the
  // service's configuration value (JSON null when it has none). An error is fatal.
  virtual Status init(App& app, const Json& config) { return Status::ok(); }
  // A window or web view was created (before its page loads).
  virtual void on_window_created(App& app, platform::Window& window) {}
  virtual void on_webview_created(App& app, platform::WebView& webview) {}
  // A window of the app moved, was asked to close or went away (main thread).
  virtual void on_window_event(App& app, const std::string& label, const WindowEvent& event) {}
  // The event loop is ready: the windows exist and the set-up hook has run.
  virtual void on_ready(App& app) {}
  // The app is about to end normally (in registration order).
  virtual void on_exit(App& app) {}

 private:
  std::string name_;
  CommandTable commands_;
  std::string script_;
};

}  // namespace tovemark
