#include "main/shell_parts.h"

namespace tovemark {

namespace {

ServiceFactory placeholder(const char* name) {
  return [name] { return std::make_unique<PlaceholderService>(name); };
}

}  // namespace

ShellParts default_shell_parts() {
  ShellParts parts;
  // Crash reporting: no-op until the crash folder provides the client and companion.
  parts.crash.init_client = [](const std::string&) { return std::make_unique<Guard>(); };
  parts.crash.start_companion = [](platform::Platform&, Guard&) {
    return std::make_unique<Guard>();
  };
  parts.crash.record_fatal = [](const std::string&) {};

  auto& s = parts.services;
  s.http = placeholder("http");
  s.fs = placeholder("fs");
  s.process = placeholder("process");
  s.sentry = placeholder("sentry");
  s.single_instance = [](SingleInstanceOptions o) {
    return std::make_unique<PlaceholderSingleInstance>(std::move(o));
  };
  s.window_state = [](WindowStateOptions o) {
    return std::make_unique<PlaceholderWindowState>(std::move(o));
  };
  s.clipboard = placeholder("clipboard-manager");
  s.deep_link = placeholder("deep-link");
  s.shell = placeholder("shell");
  s.updater = placeholder("updater");
  return parts;
}

}  // namespace tovemark
