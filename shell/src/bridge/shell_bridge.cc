/*
 * Connects the app and its platform web views to the bridge core. `init` creates the core and must
 * run before `prepare_webview`, which installs the handlers that carry scheme requests, posted
 * messages and page starts into it. In the other direction, the core reaches the app through
 * `AppHost`, and `emit` runs the core's delivery scripts in the web views. Services added before
 * `init` wait in a list until the core exists.
 */
#include "bridge/shell_bridge.h"

#include "bridge/assets.h"
#include "bridge/builtin_services.h"
#include "bridge/protocol.h"
#include "bridge/scripts.h"
#include "bridge/z85.h"
#include "core/context.h"

namespace tovemark::bridge {

// Answers the core's questions by looking web views up by label on each call, so it holds no view
// that could have closed since. It keeps a reference to the app, which must outlive it.
class ShellBridge::AppHost : public Host {
 public:
  explicit AppHost(App& app) : app_(app) {}

  void post_main(std::function<void()> task) override { app_.post_to_main(std::move(task)); }
  void spawn(std::function<void()> task) override { app_.spawn(std::move(task)); }
  bool on_main_thread() const override { return app_.platform().is_main_thread(); }
  std::optional<std::string> window_of(const std::string& webview) const override {
    auto view = app_.webview(webview);
    // A view that is still registered but no longer alive counts as having no window.
    if (!view || !view->is_alive()) return std::nullopt;
    return view->window_label();
  }
  std::string url_of(const std::string& webview) const override {
    auto view = app_.webview(webview);
    return view ? view->url() : std::string();
  }
  const Service* find_service(const std::string& name) const override { return app_.service(name); }
  const CommandTable* app_commands() const override { return &app_.app_commands(); }
  void evaluate(const std::string& webview, const std::string& script, EvalDone done) override {
    auto view = app_.webview(webview);
    if (!view || !view->is_alive()) {
      if (done) done("failed to acquire webview reference");
      return;
    }
    if (!done) {
      view->run_script(script);
      return;
    }
    // Shared because both the result callback and the failure path below may need to call `done`.
    auto shared = std::make_shared<EvalDone>(std::move(done));
    Status st = view->run_script(script, [shared](Status r) {
      if (*shared) (*shared)(r ? std::nullopt : std::optional<std::string>(r.error()));
    });
    // When the script could not be started, `done` is taken out before it is called, so a result
    // callback that still arrives finds it empty. The explicit null is needed because a moved-from
    // function need not be empty.
    if (!st && *shared) {
      auto d = std::move(*shared);
      *shared = nullptr;
      d(st.error());
    }
  }

 private:
  App& app_;
};

namespace {

bridge::SchemeRequest from_platform(platform::SchemeRequest r) {
  return {std::move(r.method), std::move(r.uri), std::move(r.headers), std::move(r.body),
          r.body_over_limit};
}

platform::SchemeResponse to_platform(bridge::SchemeResponse r) {
  return {r.status, std::move(r.headers), std::move(r.body)};
}

}  // namespace

ShellBridge::ShellBridge(AccessList acl) : acl_(std::move(acl)) {}
ShellBridge::~ShellBridge() = default;

Status ShellBridge::init(App& app) {
  host_ = std::make_unique<AppHost>(app);
  // The core refers to the host, so the host is made first. The access list is moved away here,
  // which makes `init` a step to run once.
  core_ = std::make_unique<bridge::Bridge>(*host_, std::move(acl_), make_invoke_key());
  const Context& context = app.context();
  register_builtin_services(*core_,
                            {context.package.name, context.config.version, kNativePackageVersion});
  for (auto& group : early_groups_) core_->add_group(std::move(group));
  early_groups_.clear();
  return Status::ok();
}

void ShellBridge::prepare_webview(App& app, const std::string& window_label,
                                  platform::WebViewOptions& options) {
  // The handlers below keep this plain pointer, so the core must outlive them.
  bridge::Bridge* core = core_.get();
  std::string label = options.label;
  options.schemes.emplace_back(
      protocol::kIpcScheme,
      [core](platform::SchemeRequest request, std::shared_ptr<platform::SchemeResponder> out) {
        std::string webview = request.webview_label;
        // The label and the screened head are taken out before the request itself is moved on. The
        // cast fits because the screen below stores an `IpcHead` there.
        auto screened = std::static_pointer_cast<IpcHead>(std::move(request.screened));
        core->handle_ipc_request(
            webview, from_platform(std::move(request)),
            [out](bridge::SchemeResponse r) { out->respond(to_platform(std::move(r))); },
            std::move(screened));
      });
  options.scheme_screens.emplace_back(
      protocol::kIpcScheme, [core](const platform::SchemeRequest& head) {
        // Decides from the label, method, address and headers alone whether the body is read, up
        // to `kMaxIpcBody`, or the request is answered or dropped at once.
        IpcScreening s =
            core->screen_ipc_request(head.webview_label, head.method, head.uri, head.headers);
        platform::SchemeScreening out;
        switch (s.kind) {
          case IpcScreening::Kind::kReadBody:
            out.max_body = kMaxIpcBody;
            out.screened = std::move(s.head);
            break;
          case IpcScreening::Kind::kAnswer:
            out.kind = platform::SchemeScreening::Kind::kAnswer;
            out.answer = to_platform(std::move(s.answer));
            break;
          case IpcScreening::Kind::kDrop:
            out.kind = platform::SchemeScreening::Kind::kDrop;
            break;
        }
        return out;
      });
  options.message_origins.push_back(protocol::kAppOrigin);
  const AssetTable* assets = app.context().assets;
  // Without an asset table every lookup finds nothing.
  AssetLookup lookup = [assets](std::string_view key) -> std::optional<PackedAsset> {
    const Asset* asset = assets ? assets->find(key) : nullptr;
    if (!asset) return std::nullopt;
    return PackedAsset{{asset->data, asset->size}, asset->uncompressed_size};
  };
  options.schemes.emplace_back(
      protocol::kAppScheme,
      [lookup](platform::SchemeRequest request, std::shared_ptr<platform::SchemeResponder> out) {
        out->respond(to_platform(serve_app_request(lookup, from_platform(std::move(request)))));
      });
  // Wraps a handler that was already set instead of replacing it; the core hears of the new
  // document first.
  options.page_started = [core, label,
                          previous = std::move(options.page_started)](std::string url) {
    core->document_started(label);
    if (previous) previous(std::move(url));
  };
  // The sender is named by the label captured here, not by anything in the message text.
  options.ipc_message = [core, label](std::string text, std::string page_url) {
    core->handle_posted_message(label, text, std::move(page_url));
  };
  std::vector<const Service*> services;
  for (const auto& s : app.services()) services.push_back(s.get());
  PageScriptInput input{core->invoke_key(), window_label, label, core->service_scripts(services)};
  options.user_scripts.push_back({page_script(input), {protocol::kAppOrigin}});
}

Status ShellBridge::emit(App& app, const EmissionRecord& event,
                         const std::optional<std::string>& target) {
  if (!is_valid_event_name(event.name))
    return Status::fail("invalid event name `" + event.name + "`: " + kEventNameRule);
  std::optional<EventTarget> to;
  if (target) to = EventTarget::any_label(*target);
  for (const auto& [webview, script] :
       core_->delivery_scripts(to, event.name, event.encoded_payload)) {
    auto view = app.webview(webview);
    if (!view) continue;
    // The first script that fails ends the emission, so the remaining web views and the native
    // listeners are not told.
    if (Status st = view->run_script(script); !st) return st;
  }
  core_->notify_native(to, event.name, event.encoded_payload);
  return Status::ok();
}

void ShellBridge::add_group(std::unique_ptr<Service> group) {
  if (core_)
    core_->add_group(std::move(group));
  else
    early_groups_.push_back(std::move(group));
}

// Before `init` nobody listens, so the answer is false.
bool ShellBridge::listens(const std::string& webview, const std::string& event) const {
  return core_ && core_->events().has_listeners(webview, event);
}

// Unlike `listens`, this and `channel` use the core without a check and need `init` to have run.
std::shared_ptr<ResourceTable> ShellBridge::resources(const std::string& webview) {
  return core_->resources(webview);
}

Channel ShellBridge::channel(const std::string& webview, std::uint32_t id) {
  return core_->channel(webview, id);
}

// The app may exit without `init` having made a core.
void ShellBridge::on_exit(App& app) {
  if (core_) core_->clear_resources();
}

}  // namespace tovemark::bridge
