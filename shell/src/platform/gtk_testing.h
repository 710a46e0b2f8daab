// For tests of the GTK platform under Xvfb: what a desktop does to the toolkit's settings.
#pragma once

#include <string>

namespace tovemark::platform::testing {

// Switches the toolkit's theme name ("Adwaita", "Adwaita-dark") the way a change of the
// system's theme does; returns the previous name. Main thread.
std::string set_system_theme_name(const std::string& name);

}  // namespace tovemark::platform::testing
