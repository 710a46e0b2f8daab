#include "services/desktop_services.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "bridge/shell_bridge.h"
#include "main/app.h"

namespace tovemark::services {

namespace {

using bridge::ArgError;

constexpr const char* kPrograms[] = {"open",   "start",         "xdg-open", "gio",      "gnome-open", "kde-open",
                                     "wslview", "firefox", "google-chrome", "chromium", "safari"};

template <class F>
void answering(Responder& responder, F&& body) {
  try {
    body();
  } catch (const ArgError& e) {
    responder.reject(e.what());
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

class ShellService final : public Service {
 public:
  std::string name() const override { return "shell"; }

  void on_webview_created(App&, platform::WebView& webview) override {
    webview.add_user_script({link_click_script(), {bridge::protocol::kAppOrigin}});
  }

  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    if (message.command != "open") return false;
    answering(*responder, [&] {
      auto inv = bridge::invoke_of(app, message);
      auto path = bridge::arg<std::string>(inv, "path");
      auto with = bridge::opt_arg<std::string>(inv, "with");
      if (with) {
        if (std::find(std::begin(kPrograms), std::end(kPrograms), *with) == std::end(kPrograms))
          throw ArgError(bridge::invalid_args_text(
              "with", inv.command,
              "unknown variant `" + *with +
                  "`, expected one of `open`, `start`, `xdg-open`, `gio`, `gnome-open`, `kde-open`, "
                  "`wslview`, `firefox`, `google-chrome`, `chromium`, `safari`"));
        // A page never chooses the program that runs.
        return responder->reject("Scoped shell IO error: opening with a chosen program is not allowed");
      }
      if (!is_openable_link(path))
        return responder->reject("Scoped shell IO error: only http, https, mailto and tel links are opened");
      if (auto s = app.platform().open_uri(path); !s)
        return responder->reject("Scoped shell IO error: " + s.error());
      responder->resolve(nullptr);
    });
    return true;
  }
};

class ClipboardService final : public Service {
 public:
  std::string name() const override { return "clipboard-manager"; }

  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    if (message.command != "write_text") return false;
    std::string text;
    bool ok = false;
    answering(*responder, [&] {
      auto inv = bridge::invoke_of(app, message);
      text = bridge::arg<std::string>(inv, "text");
      (void)bridge::opt_arg<std::string>(inv, "label");
      ok = true;
    });
    if (!ok) return true;
    // The clipboard belongs to the windowing thread; the call runs after this one returns.
    app.post_to_main([this, &app, text = std::move(text), responder] {
      std::lock_guard<std::mutex> g(lock_);
      Status s;
      for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s = app.platform().set_clipboard_text(text);
        if (s) return responder->resolve(nullptr);
      }
      responder->reject("The native clipboard is not accessible due to being held by an other party.");
    });
    return true;
  }

 private:
  std::mutex lock_;
};

class ProcessService final : public Service {
 public:
  std::string name() const override { return "process"; }

  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    if (message.command == "exit") {
      answering(*responder, [&] {
        auto inv = bridge::invoke_of(app, message);
        auto code = bridge::arg<int32_t>(inv, "code");
        responder->resolve(nullptr);
        app.exit(code);
      });
      return true;
    }
    if (message.command == "restart") {
      restart(app);
      return true;
    }
    return false;
  }

 private:
  static void restart(App& app) {
    auto& platform = app.platform();
    auto exe = platform.current_executable();
    if (exe) {
      // Let go of the single-instance lock first, or the new copy hands over to us and ends.
      if (Service* single = app.service("single-instance")) single->on_exit(app);
      auto args = platform.command_line();
      if (!args.empty()) args.erase(args.begin());
      if (!platform.spawn_detached(*exe, args, platform.current_directory())) {
        app.fatal("application failed to start");
        return;
      }
    }
    platform.exit_now(0);
  }
};

}  // namespace

bool is_openable_link(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(target.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https") return target.substr(colon).starts_with("://");
  return scheme == "mailto" || scheme == "tel";
}

std::string link_click_script() {
  return R"JS((function () {
  function open(event) {
    var el = event.target;
    while (el && el.nodeType !== 1) el = el.parentNode;
    var link = el && el.closest ? el.closest("a") : null;
    if (!link) return;
    var href = link.href;
    if (href && /^(https?:\/\/|mailto:|tel:)/.test(href) && link.target === "_blank") {
      window[)JS" + std::string("\"") + bridge::protocol::kBridgeObject + "\"" + R"JS(].invoke("plugin:shell|open", { path: href }).catch(function () {});
      event.preventDefault();
    }
  }
  function install() {
    if (document.body) document.body.addEventListener("click", open);
  }
  if (document.readyState === "complete" || document.readyState === "interactive") install();
  else window.addEventListener("DOMContentLoaded", install, true);
})();
)JS";
}

std::unique_ptr<Service> make_shell_service() { return std::make_unique<ShellService>(); }
std::unique_ptr<Service> make_clipboard_service() { return std::make_unique<ClipboardService>(); }
std::unique_ptr<Service> make_process_service() { return std::make_unique<ProcessService>(); }

}  // namespace tovemark::services
