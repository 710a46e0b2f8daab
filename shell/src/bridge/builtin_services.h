// The shell's own command groups: app, event, image, path, resources and menu.
#pragma once

#include <string>

#include "bridge/bridge.h"

namespace tovemark::bridge {

struct PackageInfo {
  std::string name;           // "Tovemark"
  std::string version;        // "0.1.1-beta.29"
  std::string shell_version;  // version of the shell itself
};

void register_builtin_services(Bridge& bridge, const PackageInfo& package);

}  // namespace tovemark::bridge
