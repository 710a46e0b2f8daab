// The small desktop services: "shell" (opening links with the system's handler, and the
// link-click script of every page), "clipboard-manager" (write_text) and "process" (exit,
// restart).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/service.h"

namespace tovemark::services {

// Whether "plugin:shell|open" hands `target` to the system: http, https, mailto and tel only.
bool is_openable_link(std::string_view target);

// The script that sends clicks on links with target "_blank" to "plugin:shell|open".
std::string link_click_script();

std::unique_ptr<Service> make_shell_service();
std::unique_ptr<Service> make_clipboard_service();
std::unique_ptr<Service> make_process_service();

}  // namespace tovemark::services
