// The "updater" service: "plugin:updater|check", "download", "install" and
// "download_and_install" on the page's side (arguments, resource ids, the progress
// channel), the installation on this platform's layer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/service.h"
#include "update/http_get.h"

namespace tovemark::update {

struct UpdateServiceOptions {
  // The HTTP client; empty: the shell's own.
  HttpTransport transport;
  // Extra CA certificates (PEM file) trusted for the update requests; test builds only.
  std::optional<std::string> extra_ca_file;
};

std::unique_ptr<Service> make_update_service(UpdateServiceOptions options = {});

}  // namespace tovemark::update
