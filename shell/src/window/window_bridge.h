// The window service's place in the command bridge: its commands, the drag-region
// script of every page, and whether the page listens for an event.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/service.h"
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

// The command group "window" over the windows of `registry`, with the drag-region script.
std::unique_ptr<Service> make_window_group(std::shared_ptr<WindowRegistry> registry);

// Starts a window drag from elements marked "data-tovemark-drag-region" once the pointer
// has moved a few pixels (so a double click still arrives), and toggles maximize on a
// double click.
std::string drag_region_script();

}  // namespace tovemark::window
