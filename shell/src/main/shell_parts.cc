/*
 * Binds each slot of ShellParts to the real maker of that service, the bridge or the main window.
 * The factories capture nothing and make a new object per call, so building the parts creates no
 * service yet.
 */
#include "main/shell_parts.h"

#include "bridge/shell_bridge.h"
#include "crash/sentry_service.h"
#include "main/crash_parts.h"
#include "services/desktop_services.h"
#include "services/fs_service.h"
#include "services/http_service.h"
#include "update/update_service.h"
#include "window/window_services.h"

namespace tovemark {

ShellParts default_shell_parts() {
  ShellParts parts;
  // Unlike the factories below, this runs at once: the crash settings are built when the parts are
  // made, before shell_main uses them.
  parts.crash = make_crash_start(crash::build_crash_settings());

  auto& s = parts.services;
  s.http = [] { return services::make_http_service(); };
  s.fs = [] { return services::make_fs_service(); };
  s.process = [] { return services::make_process_service(); };
  s.sentry = [] { return crash::make_sentry_service(); };
  s.single_instance = [](SingleInstanceOptions o) {
    // The service takes only the callback, so it is moved out of the options struct here.
    return window::make_single_instance_service(std::move(o.callback));
  };
  s.window_state = [](window::WindowStateSettings settings) {
    return window::make_window_state_service(std::move(settings));
  };
  s.clipboard = [] { return services::make_clipboard_service(); };
  s.deep_link = [] { return window::make_deep_link_service(); };
  s.shell = [] { return services::make_shell_service(); };
  s.updater = [] { return update::make_update_service(); };
  parts.bridge = [] { return std::make_unique<bridge::ShellBridge>(); };
  parts.window_factory = [] { return window::make_main_window_factory(); };
  return parts;
}

}  // namespace tovemark
