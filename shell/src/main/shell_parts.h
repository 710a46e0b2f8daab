// The parts shell_main assembles: the crash-report start-up and the services, each made
// by a factory. shell_parts.cc holds the program's; the start-up tests hand in their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/service.h"
#include "platform/platform.h"
#include "window/window_services.h"
#include "window/window_state.h"

namespace tovemark {

class App;

// Something held until start-up ends and released then (exactly once).
class Guard {
 public:
  virtual ~Guard() = default;
  virtual void release() {}
};

struct CrashStart {
  // Starts the crash-report client with its release; returns the client guard.
  std::function<std::unique_ptr<Guard>(const std::string& release)> init_client;
  // Starts the crash-dump companion (in the companion role: serves, then ends the process
  // with 0). Returns the companion guard, which may hold a start error; never fails.
  std::function<std::unique_ptr<Guard>(platform::Platform&, Guard& client)> start_companion;
  // Records a fatal error with the crash-report client before the process ends.
  std::function<void(const std::string& message)> record_fatal;
  // A later launch's command line reached us: secrets in it are kept out of reports.
  std::function<void(const std::vector<std::string>& args)> remember_secrets;
};

struct SingleInstanceOptions {
  window::SecondInstanceCallback callback;
};

using ServiceFactory = std::function<std::unique_ptr<Service>()>;

struct ServiceFactories {
  ServiceFactory http, fs, process, sentry;
  std::function<std::unique_ptr<Service>(SingleInstanceOptions)> single_instance;
  std::function<std::unique_ptr<Service>(window::WindowStateSettings)> window_state;
  ServiceFactory clipboard, deep_link, shell;
  ServiceFactory updater;  // registered by the set-up hook
};

struct ShellParts {
  CrashStart crash;
  ServiceFactories services;
  // The bridge (built-in command groups, transport, events) and the window factory.
  std::function<std::unique_ptr<Bridge>()> bridge;
  std::function<std::unique_ptr<WindowFactory>()> window_factory;
};

// The parts of the released program.
ShellParts default_shell_parts();

}  // namespace tovemark
