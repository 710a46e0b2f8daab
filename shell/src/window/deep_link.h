// The deep-link service: checks its configuration at start; on this platform links
// arrive only through the single-instance hand-off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace tovemark::window {

struct DesktopProtocol {
  std::vector<std::string> schemes;
  std::optional<std::string> name;
  std::optional<std::string> role;
};

struct AssociatedDomain {
  std::string host;
  std::vector<std::string> path_prefix;
};

struct DeepLinkConfig {
  std::vector<DesktopProtocol> desktop;
  std::vector<AssociatedDomain> mobile;
};

// Reads the service's configuration value (JSON null gives the empty configuration).
// A failure is the text that ends the build.
Result<DeepLinkConfig> parse_deep_link_config(const nlohmann::json& value);

// "plugin:deep-link|get_current": always refused here.
inline constexpr const char* kUnsupportedPlatform = "unsupported platform";

}  // namespace tovemark::window
