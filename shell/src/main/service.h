// A shell service: a named group of page commands with its own start-up and exit work.
#pragma once

#include <string>

#include "main/invoke.h"
#include "main/json.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace tovemark {

class App;

class Service {
 public:
  virtual ~Service() = default;

  // The name the page uses in "plugin:<name>|<command>".
  virtual std::string name() const = 0;

  // Called once while the app is built, in registration order, on the main thread, with
  // the service's configuration value (JSON null when it has none). An error is fatal.
  virtual Status init(App& app, const Json& config) { return Status::ok(); }

  // One page call for this service; `message.command` is the part after "|". Called on
  // the main thread. Return false when the service has no such command (the bridge then
  // answers "Command <name> not found") without answering; otherwise answer through
  // `responder`, now or later from any thread (long work goes to App::spawn).
  virtual bool handle(App& app, InvokeMessage message, ResponderPtr responder) { return false; }

  // A window or web view was created (before its page loads).
  virtual void on_window_created(App& app, platform::Window& window) {}
  virtual void on_webview_created(App& app, platform::WebView& webview) {}
  // The event loop is ready: the windows exist and the set-up hook has run.
  virtual void on_ready(App& app) {}
  // The app is about to end normally (in registration order).
  virtual void on_exit(App& app) {}
};

}  // namespace tovemark
