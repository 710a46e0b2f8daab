#include "services/curl_handles.h"

#include <mutex>

#include "platform/posix.h"

namespace tovemark::services::http::curl {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // TLS writes to a peer that hung up must fail, not end the process.
    platform::posix_ignore_broken_pipes();
  });
}

}  // namespace tovemark::services::http::curl
