// The updater's transport on the shell's HTTP client.
#pragma once

#include "update/http_get.h"

namespace tovemark::update {

HttpTransport make_http_transport();

}  // namespace tovemark::update
