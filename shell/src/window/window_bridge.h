// The window service's place in the command bridge: its commands, the drag-region
// script of every page, and whether the page listens for an event.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "main/app.h"
#include "window/window_commands.h"

namespace tovemark::window {

// The open windows by label, for commands that run on worker threads.
class WindowRegistry {
 public:
  void add(const std::string& label, std::shared_ptr<CommandWindow> window);
  void remove(const std::string& label);
  std::shared_ptr<CommandWindow> find(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CommandWindow>> windows_;
};

// Registers "window" with the app's command bridge; false when the app's bridge has no
// place for it (the caller then offers the commands as an app service).
bool register_window_commands(App& app, std::shared_ptr<WindowRegistry> registry);

// Whether a page of the web view `webview` listens for `event`.
bool page_listens(App& app, const std::string& webview, const std::string& event);

// Starts a window drag from elements marked "data-tovemark-drag-region" once the pointer
// has moved a few pixels (so a double click still arrives), and toggles maximize on a
// double click.
std::string drag_region_script();

}  // namespace tovemark::window
