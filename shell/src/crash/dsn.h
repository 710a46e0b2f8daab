// The error-tracking service's DSN: where envelopes go and the credentials they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tovemark::crash {

struct Dsn {
  std::string scheme;  // "https" or "http"
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;
  std::optional<uint16_t> port;
  std::string path;  // up to and including the last "/" before the project id
  std::string project_id;

  // scheme://host[:port]<path>api/<project>/envelope/
  std::string envelope_url() const;
  // The X-Sentry-Auth value.
  std::string auth_header(std::string_view client_id) const;
  // The DSN without its keys, as diagnostics show it.
  std::string redacted() const;
};

// Parses "scheme://key[:secret]@host[:port]/[path/]project". Error: "invalid value for DSN".
Result<Dsn> parse_dsn(std::string_view text);

}  // namespace tovemark::crash
