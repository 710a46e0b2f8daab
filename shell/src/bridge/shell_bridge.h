// The bridge as the application sees it: plugs the command bridge, events, resources and the
// served page into the App and its web views.
//
// Routing of "plugin:<service>|<command>" after the access check: the bridge's own groups
// (app, event, image, menu, path, resources and the channel-data service) first, then the
// App's services by name (Service::handle, on the main thread; a service moves its
// asynchronous commands to App::spawn itself). Other names go to App::handle_app_command.
//
// A service's own page script: add it in Service::on_webview_created with
// webview.add_user_script({script, {protocol::kAppOrigin}}); it runs after the bridge's scripts,
// in the top frame of app documents only.
//
// Access entries handed to services (InvokeMessage::access), one per grant that allowed the
// call:
//   {"local": true, "windows": ["main"], "webviews": [],
//    "scope": {"id": 1, "allow": [{"path": "$APPDATA/**"}], "deny": []}}   // "scope" only when set
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/acl.h"
#include "bridge/bridge.h"
#include "main/app.h"

namespace tovemark::bridge {

class ShellBridge : public tovemark::Bridge {
 public:
  explicit ShellBridge(AccessList acl = AccessList::compiled_in());
  ~ShellBridge() override;

  Status init(App& app) override;
  void prepare_webview(App& app, const std::string& window_label,
                       platform::WebViewOptions& options) override;
  Status emit(App& app, const EmissionRecord& event,
              const std::optional<std::string>& target) override;
  void on_exit(App& app) override;

  // The command bridge itself (after init).
  bridge::Bridge& core() { return *core_; }

 private:
  class AppHost;
  AccessList acl_;
  std::unique_ptr<AppHost> host_;
  std::unique_ptr<bridge::Bridge> core_;
};

// The JSON form of the grants of a call, as above.
std::vector<Json> access_entries(const std::vector<Grant>& grants, const AccessList& acl);

// For services: the command bridge of the app (events, channels, resources), or nullptr when
// the app runs another bridge.
bridge::Bridge* bridge_of(App& app);

// A service's call as the argument helpers of args.h read it:
//   auto inv = invoke_of(app, message);
//   auto label = opt_arg<std::string>(inv, "label");   // throws ArgError with the page's text
// An exception that leaves a service's handle() (on the main thread) is answered as its text.
Invoke invoke_of(App& app, const InvokeMessage& message);

}  // namespace tovemark::bridge
