// The scripts the shell places at the start of every app document, before the page's own.
#pragma once

#include <string>
#include <vector>

namespace tovemark::bridge {

struct PageScriptInput {
  std::string invoke_key;
  std::string window_label = "main";
  std::string webview_label = "main";
  std::vector<std::string> service_scripts;  // Bridge::service_scripts()
};

// The scripts in the order they run: message channel, bridge object, transport, metadata,
// core, then the services'.
std::vector<std::string> page_scripts(const PageScriptInput& input);

// All of them as one script that does nothing outside the top frame of an app document.
std::string page_script(const PageScriptInput& input);

}  // namespace tovemark::bridge
