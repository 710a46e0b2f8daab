// The compiled-in application context: one read-only record built once at start-up
// (build_context) and read by every service through the running App.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/json.h"
#include "core/semver.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace tovemark {

// One window record of the configuration. Defaults are those of a record that leaves
// the field out.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title = "Tovemark";
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false,
       content_protected = false, skip_taskbar = false;
  std::optional<platform::Theme> theme;
  std::string title_bar_style = "visible";  // macOS only
  bool hidden_title = false;                // macOS only
  bool accept_first_mouse = false;          // macOS only
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<Json> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;

  // The platform's creation options for this record (icon not included).
  platform::WindowOptions window_options() const;
};

struct SecurityConfig {
  std::optional<std::string> csp;      // none
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool global_bridge_object = false;      // the page carries its own bridge client
  std::vector<std::string> capabilities;  // empty: grants are compiled into the access list
  std::string pattern = "brownfield";     // no isolation layer
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string native_package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;        // parsed at start-up, otherwise unused
  std::string frontend_dist;  // build setting
  std::vector<std::string> bundle_icons;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::map<std::string, Json> services;  // service configuration by service name
};

struct Context {
  AppConfig config;
  PackageInfo package;
  const AssetTable* assets = nullptr;
  platform::Icon default_window_icon;
  // Script digest for a content-security policy (no policy is configured).
  std::string script_digest;

  // The service's configuration value, or JSON null.
  Json service_config(const std::string& service_name) const;
  const WindowConfig* window(const std::string& label) const;
};

// Native package identity, used only for the crash-report release name.
inline constexpr const char* kNativePackageName = "tovemark";
inline constexpr const char* kNativePackageVersion = "0.0.0";

// Builds the context from the compiled-in values and `assets`. Fails only when a
// compiled-in value does not parse.
Result<std::shared_ptr<const Context>> build_context(const AssetTable& assets);

// The compiled-in default window icon: 32 x 32 RGBA.
const platform::Icon& default_window_icon();

}  // namespace tovemark
