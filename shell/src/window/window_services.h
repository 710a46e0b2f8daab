// The services of the window folder and the factory of the window "main".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/service.h"
#include "window/window_state.h"

namespace tovemark::window {

// "single-instance": `callback` runs on the main thread for every later launch, with its
// arguments (program path first) and working directory.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Service> make_single_instance_service(SecondInstanceCallback callback);

// "window-state": the tracked state flags, the labels not restored at creation, the
// labels not tracked, the file name.
std::unique_ptr<Service> make_window_state_service(WindowStateSettings settings);

// "deep-link": checks its configuration at start; get_current is unsupported here.
std::unique_ptr<Service> make_deep_link_service();

// Creates the configured windows: frameless "main" with its web view, its events sent
// to the page, and its close handling.
std::unique_ptr<WindowFactory> make_main_window_factory();

}  // namespace tovemark::window
