// Stand-ins used until the bridge and window folders land: a bridge that routes "ipc"
// POSTs to the app dispatcher or the named service (no access list, no built-in groups)
// and serves the page assets by exact key, and a window factory that creates each
// configured window with one web view.
#pragma once

#include "main/app.h"

namespace tovemark {

class MinimalBridge : public Bridge {
 public:
  Status init(App& app) override { return Status::ok(); }
  void prepare_webview(App& app, const std::string& window_label,
                       platform::WebViewOptions& options) override;
  Status emit(App& app, const EmissionRecord& event,
              const std::optional<std::string>& target) override;
};

class BasicWindowFactory : public WindowFactory {
 public:
  Status create(App& app, const WindowConfig& config) override;
};

}  // namespace tovemark
