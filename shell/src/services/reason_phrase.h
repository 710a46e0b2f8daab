// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace tovemark::services::http {

// "Not Found" for 404; "" for a code without one.
std::string_view reason_phrase(int status);

}  // namespace tovemark::services::http
