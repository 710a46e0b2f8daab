/*
 * Provides three services whose commands web pages call: opening links in the system's handler,
 * writing text to the clipboard, and ending or restarting the program. Each constructor registers
 * the commands, and init later stores the App that their handlers work through, so init has to run
 * before a command needs it. Link clicks travel from the injected script through the bridge to the
 * open command, which tests the target again before the platform sees it.
 */
#include "services/desktop_services.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "core/app.h"
#include "platform/text.h"

namespace tovemark::services {

namespace {

using bridge::ArgError;

// Names accepted as well-formed values of "with". Being listed only changes which error the caller
// gets, since no listed program is run either.
constexpr const char* kPrograms[] = {"open",          "start",    "xdg-open", "gio",
                                     "gnome-open",    "kde-open", "wslview",  "firefox",
                                     "google-chrome", "chromium", "safari"};

class ShellService final : public Service {
 public:
  ShellService() : Service("shell") {
    set_script(link_click_script());
    add_command("open", Mode::kSync, [this](Invoke& inv) {
      auto path = bridge::arg<std::string>(inv, "path");
      auto with = bridge::opt_arg<std::string>(inv, "with");
      if (with) {
        if (std::find(std::begin(kPrograms), std::end(kPrograms), *with) == std::end(kPrograms))
          throw ArgError(bridge::invalid_args_text(
              "with", inv.command,
              "unknown variant `" + *with +
                  "`, expected one of `open`, `start`, `xdg-open`, `gio`, `gnome-open`, "
                  "`kde-open`, "
                  "`wslview`, `firefox`, `google-chrome`, `chromium`, `safari`"));
        // A page never chooses the program that runs.
        return Answer::error("Scoped shell IO error: opening with a chosen program is not allowed");
      }
      // The script filters links too, but a page can invoke the command directly with any path, so
      // the test here is the one that decides.
      if (!is_openable_link(path))
        return Answer::error(
            "Scoped shell IO error: only http, https, mailto and tel links are opened");
      if (auto s = app_->platform().open_uri(path); !s)
        return Answer::error("Scoped shell IO error: " + s.error());
      return Answer::ok(nullptr);
    });
  }
  Status init(App& app, const Json&) override {
    app_ = &app;
    return Status::ok();
  }

 private:
  App* app_ = nullptr;
};

class ClipboardService final : public Service {
 public:
  ClipboardService() : Service("clipboard-manager") {
    add_command("write_text", Mode::kAsync, [this](Invoke& inv) {
      auto text = bridge::arg<std::string>(inv, "text");
      (void)bridge::opt_arg<std::string>(inv, "label");
      // The clipboard belongs to the windowing thread.
      Responder responder = inv.responder;
      // The task runs after this handler may have returned, so the text and responder are captured
      // by value and the answer is given from inside the task.
      app_->post_to_main([this, text = std::move(text), responder] {
        std::lock_guard<std::mutex> g(lock_);
        // Another program may hold the clipboard for a moment. Six attempts with 5 ms before each
        // but the first wait 25 ms at most, which matters because the sleep blocks the main
        // thread.
        for (int attempt = 0; attempt < 6; ++attempt) {
          if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          if (app_->platform().set_clipboard_text(text)) {
            responder.resolve(nullptr);
            return;
          }
        }
        responder.reject(
            "The native clipboard is not accessible due to being held by an other party.");
      });
      return Answer::later();
    });
  }
  Status init(App& app, const Json&) override {
    app_ = &app;
    return Status::ok();
  }

 private:
  App* app_ = nullptr;
  std::mutex lock_;
};

class ProcessService final : public Service {
 public:
  ProcessService() : Service("process") {
    add_command("exit", Mode::kSync, [this](Invoke& inv) {
      auto code = bridge::arg<int32_t>(inv, "code");
      // Answered before exiting, while the page can still be reached; the later() below then adds
      // no second answer.
      inv.responder.resolve(nullptr);
      app_->exit(code);
      return Answer::later();
    });
    add_command("restart", Mode::kSync, [this](Invoke&) {
      restart(*app_);
      return Answer::later();
    });
  }
  Status init(App& app, const Json&) override {
    app_ = &app;
    return Status::ok();
  }

 private:
  // Starts a new copy with the same arguments and directory, then ends this one. If the
  // executable's path is unknown, the program just exits.
  static void restart(App& app) {
    auto& platform = app.platform();
    auto exe = platform.current_executable();
    if (exe) {
      // Let go of the single-instance lock first, or the new copy hands over to us and ends.
      if (Service* single = app.service("single-instance")) single->on_exit(app);
      auto args = platform.command_line();
      // The first entry is the program's own name, which is passed separately as exe: "app --x" is
      // handed on as "--x".
      if (!args.empty()) args.erase(args.begin());
      if (!platform.spawn_detached(*exe, args, platform.current_directory())) {
        app.fatal("application failed to start");
        return;
      }
    }
    platform.exit_now(0);
  }

  App* app_ = nullptr;
};

}  // namespace

bool is_openable_link(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = platform::ascii_lower(target.substr(0, colon));
  if (scheme == "http" || scheme == "https") return target.substr(colon).starts_with("://");
  return scheme == "mailto" || scheme == "tel";
}

// Handles only links with target "_blank"; others navigate as usual. A click may land on a text
// node, so the script first climbs to an element and then to the enclosing link. It waits for
// DOMContentLoaded while the document is loading, because the body may not exist yet.
std::string link_click_script() {
  return R"JS((function () {
  function open(event) {
    var el = event.target;
    while (el && el.nodeType !== 1) el = el.parentNode;
    var link = el && el.closest ? el.closest("a") : null;
    if (!link) return;
    var href = link.href;
    if (href && /^(https?:\/\/|mailto:|tel:)/.test(href) && link.target === "_blank") {
      window[)JS" +
         std::string("\"") + bridge::protocol::kBridgeObject + "\"" +
         R"JS(].invoke("plugin:shell|open", { path: href }).catch(function () {});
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
