#include "window/window_bridge.h"

#include "bridge/protocol.h"
#include "bridge/shell_bridge.h"

namespace tovemark::window {

void WindowRegistry::add(const std::string& label, std::shared_ptr<CommandWindow> window) {
  std::lock_guard lock(mutex_);
  windows_[label] = std::move(window);
}

void WindowRegistry::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

std::shared_ptr<CommandWindow> WindowRegistry::find(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::string drag_region_script() {
  const std::string bridge = std::string("window[\"") + bridge::protocol::kBridgeObject + "\"]";
  return R"JS(
  var start = null;
  var call = function (cmd) {
    )JS" + bridge + R"JS(.invoke("plugin:window|" + cmd, { label: "main" }).catch(function () {});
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

bool register_window_commands(App& app, std::shared_ptr<WindowRegistry> registry) {
  auto* shell = dynamic_cast<bridge::ShellBridge*>(&app.bridge());
  if (!shell) return false;
  bridge::Service s{"window", {}, drag_region_script(), /*builtin=*/true};
  for (const char* name :
       {"available_monitors", "close", "current_monitor", "cursor_position", "destroy",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "start_dragging",
        "theme", "title", "toggle_maximize"}) {
    s.commands[name] = {bridge::Mode::kAsync, [registry](bridge::Invoke& inv) {
      static const Json empty = Json::object();
      const Json* args = inv.json();
      auto r = run_window_command(inv.command, args ? *args : empty, inv.window,
                                  [&](const std::string& label) { return registry->find(label); });
      if (!r) return bridge::Answer::error("Command " + inv.command + " not found");
      if (!*r) return bridge::Answer::error(r->error());
      return bridge::Answer::ok(r->value());
    }};
  }
  shell->core().register_service(std::move(s));
  return true;
}

bool page_listens(App& app, const std::string& webview, const std::string& event) {
  auto* shell = dynamic_cast<bridge::ShellBridge*>(&app.bridge());
  return shell && shell->core().events().has_listeners(webview, event);
}

}  // namespace tovemark::window
