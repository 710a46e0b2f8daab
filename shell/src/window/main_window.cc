#include "window/main_window.h"

#include <cstdlib>

#include "bridge/url.h"
#include "platform/system.h"
#include "window/platform_window.h"
#include "window/window_bridge.h"
#include "window/window_commands.h"
#include "window/window_services.h"

namespace tovemark::window {

namespace {

const char* theme_name(platform::Theme t) { return t == platform::Theme::Dark ? "dark" : "light"; }

}  // namespace

void emit_window_event(App& app, const std::string& label, const std::string& kind,
                       const Json& payload) {
  const std::string name = window_event_name(kind);
  EmissionRecord record{name, Json(name).dump(), payload.dump()};
  // A page that cannot take a window event changes nothing for the window.
  (void)app.bridge().emit(app, record, label);
}

MainWindowFactory::MainWindowFactory() : registry_(std::make_shared<WindowRegistry>()) {}

Status MainWindowFactory::create(App& app, const WindowConfig& config) {
  // The window commands exist from the first window on.
  if (!commands_offered_) {
    commands_offered_ = true;
    app.bridge().add_group(make_window_group(registry_));
  }
  auto options = config.window_options();
  options.icon = app.context().default_window_icon;
  const std::string label = config.label;
  // The web view exists only after the window; events reach it through this holder.
  auto view = std::make_shared<std::weak_ptr<platform::WebView>>();
  auto registry = registry_;

  platform::WindowEvents events;
  events.close_requested = [&app, label] {
    app.window_event(label, {WindowEvent::Kind::kCloseRequested});
    emit_window_event(app, label, "close-requested", nullptr);
    // A page listening for the request decides itself (and may destroy the window).
    return !app.bridge().listens(label, window_event_name("close-requested"));
  };
  // The registry holds the window, so the window's events hold the registry only weakly.
  events.destroyed = [&app, label, weak = std::weak_ptr<WindowRegistry>(registry)] {
    if (auto registry = weak.lock()) registry->remove(label);
    emit_window_event(app, label, "destroyed", nullptr);
    app.window_event(label, {WindowEvent::Kind::kDestroyed});
    app.remove_window(label);
  };
  events.moved = [&app, label](platform::PhysicalPosition p) {
    app.window_event(label, {WindowEvent::Kind::kMoved, p});
    emit_window_event(app, label, "move", move_payload(p));
  };
  events.resized = [&app, label](platform::PhysicalSize s) {
    emit_window_event(app, label, "resize", resize_payload(s));
  };
  events.scale_changed = [&app, label](double scale, platform::PhysicalSize s) {
    emit_window_event(app, label, "scale-change", scale_change_payload(scale, s));
  };
  events.theme_changed = [&app, label, view](platform::Theme theme) {
    if (auto v = view->lock()) (void)v->set_preferred_color_scheme(theme);
    emit_window_event(app, label, "theme-changed", theme_name(theme));
  };

  auto window = app.platform().create_window(options, std::move(events));
  if (!window) return window.status();

  platform::WebViewOptions web;
  web.label = config.label;
  web.url = start_url(config.url);
  web.user_agent = config.user_agent;
  web.drag_drop_enabled = config.drag_drop_enabled;
  web.zoom_hotkeys_enabled = config.zoom_hotkeys_enabled;
  web.incognito = config.incognito;
  web.devtools = false;
  web.language = platform::ui_language();
  if (auto local = app.platform().known_folder(platform::KnownFolder::LocalData))
    web.data_directory = *local / app.context().config.identifier;
  app.bridge().prepare_webview(app, config.label, web);
  auto focused = std::move(web.focused), blurred = std::move(web.blurred);
  web.focused = [&app, label, focused] {
    if (focused) focused();
    emit_window_event(app, label, "focus", nullptr);
  };
  web.blurred = [&app, label, blurred] {
    if (blurred) blurred();
    emit_window_event(app, label, "blur", nullptr);
  };

  // The queued changes are stored, so loading the page again loses nothing.
  const std::string start = web.url;
  web.web_process_ended = [&app, view, start, restarts = std::make_shared<PageRestarts>()] {
    if (!restarts->allow(PageRestarts::Clock::now())) {
      app.fatal("the page's web process ended " + std::to_string(kMaxPageRestarts + 1) +
                " times within " + std::to_string(kPageRestartSpan.count()) + " s");
      return;
    }
    auto v = view->lock();
    if (!v) return;
    // The app's own page is loaded again where it was, in its history entry; navigating
    // would add an entry with the old ones ahead of the new page's history. Any other page
    // gives way to the app's start page.
    if (bridge::is_app_origin(v->url()))
      (void)v->reload();
    else
      (void)v->load_url(start);
  };

  auto webview = app.platform().create_webview(**window, web);
  if (!webview) {
    (void)(*window)->destroy();
    return webview.status();
  }
  *view = *webview;
  registry_->add(label, std::make_shared<PlatformWindow>(app.platform(), *window));
  (void)(*webview)->set_preferred_color_scheme((*window)->theme());
  app.add_window(*window);
  app.add_webview(*webview);
  return Status::ok();
}

bool PageRestarts::allow(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kPageRestartSpan) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() <= size_t(kMaxPageRestarts);
}

std::string start_url(const std::string& page) {
  // The page starts at the origin's root; another configured page is joined to it.
  if (page.empty() || page == "index.html") return "app://localhost/";
  return "app://localhost/" + page;
}

std::unique_ptr<WindowFactory> make_main_window_factory() {
  return std::make_unique<MainWindowFactory>();
}

}  // namespace tovemark::window
