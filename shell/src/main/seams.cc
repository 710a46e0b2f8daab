/*
 * Supplies the concrete bridge and window factory as base-class pointers, so callers need not
 * include either implementation.
 */
#include "main/seams.h"

#include "bridge/shell_bridge.h"
#include "window/services.h"

namespace tovemark {

std::unique_ptr<Bridge> make_bridge() { return std::make_unique<bridge::ShellBridge>(); }
std::unique_ptr<WindowFactory> make_window_factory() {
  return window::make_main_window_factory();
}

}  // namespace tovemark
