// The error-report bridge "sentry": the page's events and breadcrumbs go to the
// crash-report client.
#pragma once

#include <memory>
#include <string>

#include "core/json.h"
#include "core/service.h"
#include "platform/result.h"

namespace tovemark::crash {

class Client;

// Checks a page event or breadcrumb against the protocol's shape; the error is the text
// the page receives.
Status check_event_arg(const Json& args, const std::string& command);
Status check_breadcrumb_arg(const Json& args, const std::string& command);

// Reports through the process-wide client (nothing when reporting is off).
std::unique_ptr<Service> make_sentry_service();

}  // namespace tovemark::crash
