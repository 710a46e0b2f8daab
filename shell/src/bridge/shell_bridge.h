// The bridge as the application sees it: plugs the command bridge, events, resources and the
// served page into the App and its web views.
//
// Routing of "plugin:<service>|<command>" after the access check: the bridge's own groups
// (app, event, image, menu, path, resources, the channel-data service, and the groups added
// through add_group: window) first, then the App's services by name. Other names go to the
// program's own commands (App::app_commands). A service's page script (Service::script) runs
// after the bridge's scripts, in the top frame of app documents only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/acl.h"
#include "bridge/bridge.h"
#include "core/app.h"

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
  void add_group(std::unique_ptr<Service> group) override;
  bool listens(const std::string& webview, const std::string& event) const override;
  std::shared_ptr<ResourceTable> resources(const std::string& webview) override;
  Channel channel(const std::string& webview, std::uint32_t id) override;
  void on_exit(App& app) override;

  // The command bridge itself (after init).
  bridge::Bridge& core() { return *core_; }

 private:
  class AppHost;
  AccessList acl_;
  std::vector<std::unique_ptr<Service>> early_groups_;  // added before init
  std::unique_ptr<AppHost> host_;
  std::unique_ptr<bridge::Bridge> core_;
};

}  // namespace tovemark::bridge
