// The HTTP fetch service "http": fetch prepares a request under a resource id, fetch_send
// sends it and answers the head, fetch_read_body answers the body as raw bytes,
// fetch_cancel stops it. Requests go through the shell's HTTP client with one cookie store
// for the process; the URL and every redirect hop must pass the command's URL scope.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/service.h"
#include "platform/result.h"

namespace tovemark::services {

// A URL pattern of the scope ("https://*", "https://*.example.test/api/*"): "*" is any run
// of characters; a missing port is the default one; a missing path, search or hash is "*".
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view pattern);
  bool matches(std::string_view url) const;

 private:
  std::string scheme_, host_, port_, path_, search_, hash_;
};

struct HttpScope {
  std::vector<UrlPattern> allow, deny;
  bool allows(std::string_view url) const;
};
// Entries are a URL pattern text or {"url": text}.
Result<HttpScope> build_http_scope(const std::vector<Json>& allow, const std::vector<Json>& deny);

// A "data:" URL: its MIME type in serialised form and its decoded bytes.
struct DataUrl {
  std::string mime;
  std::vector<uint8_t> body;
};
// Errors: "failed to process data url", "failed to decode data url into bytes".
Result<DataUrl> decode_data_url(std::string_view url);

std::unique_ptr<Service> make_http_service();

}  // namespace tovemark::services
