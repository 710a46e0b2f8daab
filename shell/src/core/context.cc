/*
 * Builds the application's configuration record and answers lookups in it. build_context fills in
 * the settings, stops with an error if the development address or the version is malformed, then
 * adds package data, assets and icon. Services are looked up by name and windows by label, and a
 * window record is turned into the options the platform takes.
 */
#include "core/context.h"

#include "core/build_settings.h"

namespace tovemark {

// Copies field by field, so a new option has no effect until it is added here. Fields such as url,
// title_bar_style and incognito are not passed on.
platform::WindowOptions WindowConfig::window_options() const {
  platform::WindowOptions o;
  o.label = label;
  o.title = title;
  o.width = width;
  o.height = height;
  o.x = x;
  o.y = y;
  o.min_width = min_width;
  o.min_height = min_height;
  o.max_width = max_width;
  o.max_height = max_height;
  o.center = center;
  o.resizable = resizable;
  o.maximizable = maximizable;
  o.minimizable = minimizable;
  o.closable = closable;
  o.fullscreen = fullscreen;
  o.focus = focus;
  o.maximized = maximized;
  o.visible = visible;
  o.decorations = decorations;
  o.always_on_top = always_on_top;
  o.always_on_bottom = always_on_bottom;
  o.visible_on_all_workspaces = visible_on_all_workspaces;
  o.content_protected = content_protected;
  o.skip_taskbar = skip_taskbar;
  o.shadow = shadow;
  o.transparent = transparent;
  o.theme = theme;
  return o;
}

Json Context::service_config(const std::string& service_name) const {
  auto it = config.services.find(service_name);
  return it == config.services.end() ? Json(nullptr) : it->second;
}

const WindowConfig* Context::window(const std::string& label) const {
  // The first match wins if two records share a label. The pointer refers into the context and is
  // valid only as long as that lives.
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

namespace {

WindowConfig main_window() {
  // Fields not set below keep the record's defaults, for example resizable stays true.
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.drag_drop_enabled = false;
  w.width = 1200;
  w.height = 800;
  w.min_width = 600;
  w.min_height = 450;
  w.title = "Tovemark";
  w.visible = false;
  w.decorations = false;
  w.title_bar_style = "overlay";
  w.hidden_title = true;
  w.shadow = true;
  return w;
}

// An http(s) URL with a host: the check the development address must pass.
bool is_http_url(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    std::string_view s(scheme);
    if (url.rfind(s, 0) == 0) {
      auto rest = std::string_view(url).substr(s.size());
      return !rest.empty() && rest[0] != '/' && rest.find(' ') == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace

Result<std::shared_ptr<const Context>> build_context(const AssetTable& assets) {
  auto ctx = std::make_shared<Context>();
  AppConfig& c = ctx->config;
  c.product_name = "Tovemark";
  c.version = "0.1.1-beta.29";
  c.identifier = "com.plovern.tovemark";
  c.dev_url = TOVEMARK_DEV_URL;
  if (!is_http_url(c.dev_url)) return Error{"invalid development server address: " + c.dev_url};
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.windows = {main_window()};
  c.services["deep-link"] =
      Json{{"desktop", {{"schemes", Json::array({"tovemark"})}}}, {"mobile", Json::array()}};
  c.services["updater"] =
      Json{{"endpoints", Json::array({std::string("https://") + TOVEMARK_UPDATER_HOST +
                                      "/api/update/tovemark/latest.json"})},
           {"pubkey", TOVEMARK_UPDATER_PUBKEY},
           {"windows", {{"installMode", "passive"}}}};

  auto version = SemVer::parse(c.version);
  if (!version) return Error{version.error()};
  ctx->package = PackageInfo{c.product_name, *version, "you", "Tovemark", kNativePackageName};
  // Only the address is kept, so the table must outlive the context.
  ctx->assets = &assets;
  ctx->default_window_icon = default_window_icon();
  // Converts to a pointer to const, so callers cannot change the record they share.
  return std::shared_ptr<const Context>(std::move(ctx));
}

}  // namespace tovemark
