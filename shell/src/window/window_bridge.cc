/*
 * Carries window commands from the page to the native windows. The script watches the mouse and
 * invokes commands of the "window" group, whose handlers all forward to run_window_command with a
 * lookup in the shared WindowRegistry. The registry is the only state here that changes, and its
 * mutex lets windows come and go while handlers on other threads look them up.
 */
#include "window/window_bridge.h"

#include "bridge/protocol.h"

namespace tovemark::window {

void WindowRegistry::add(const std::string& label, std::shared_ptr<CommandWindow> window) {
  std::lock_guard lock(mutex_);
  // Adding a label again replaces the window stored under it.
  windows_[label] = std::move(window);
}

void WindowRegistry::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

std::shared_ptr<CommandWindow> WindowRegistry::find(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // The caller gets its own shared_ptr, so the window object outlives the lock and a remove() that
  // runs meanwhile.
  return it == windows_.end() ? nullptr : it->second;
}

// The distance is the sum of both axes: 2 and 1 pixels still wait, 2 and 2 reach 4 and start the
// drag. start is cleared before the command goes out, so one press asks for one drag at most. Both
// commands name the window "main", whichever page runs the script.
std::string drag_region_script() {
  const std::string bridge = std::string("window[\"") + bridge::protocol::kBridgeObject + "\"]";
  return R"JS(
  var start = null;
  var call = function (cmd) {
    )JS" +
         bridge + R"JS(.invoke("plugin:window|" + cmd, { label: "main" }).catch(function () {});
  };
  var region = function (el) {
    for (; el && el.nodeType === 1; el = el.parentElement)
      if (el.hasAttribute("data-tovemark-drag-region")) return true;
    return false;
  };
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !region(e.target)) return;
    if (e.detail === 2) {
      start = null;
      call("internal_toggle_maximize");
    } else if (e.detail === 1) {
      start = { x: e.screenX, y: e.screenY };
    }
  }, true);
  document.addEventListener("mousemove", function (e) {
    if (!start || !(e.buttons & 1)) { start = null; return; }
    if (Math.abs(e.screenX - start.x) + Math.abs(e.screenY - start.y) < 4) return;
    start = null;
    call("start_dragging");
  }, true);
  document.addEventListener("mouseup", function () { start = null; }, true);
)JS";
}

std::unique_ptr<Service> make_window_group(std::shared_ptr<WindowRegistry> registry) {
  auto s = std::make_unique<Service>("window");
  s->set_script(drag_region_script());
  for (const std::string& name : window_command_names()) {
    s->add_command(name, Mode::kAsync, [registry](Invoke& inv) {
      // Static because args is passed on by reference; a call without JSON is treated as one with
      // no arguments, which selects the calling window.
      static const Json empty = Json::object();
      const Json* args = inv.json();
      auto r = run_window_command(inv.command, args ? *args : empty, inv.window,
                                  [&](const std::string& label) { return registry->find(label); });
      // The outer optional tells an unknown command from one that ran; the inner Result tells
      // whether it succeeded.
      if (!r) return Answer::error("Command " + inv.command + " not found");
      if (!*r) return Answer::error(r->error());
      return Answer::ok(r->value());
    });
  }
  return s;
}

}  // namespace tovemark::window
