// URLs as the HTTP client reads them (libcurl's parser): normalised text, the parts that
// URL patterns compare, and what redirects and proxy choice need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovemark::services::http {

// "http://Example.COM:80/a" -> "http://example.com/a": scheme and host in lower case, the
// default port dropped, an empty path made "/". Nullopt when not an absolute URL.
std::optional<std::string> normalize_url(std::string_view url);

// The parts of an absolute URL as URL patterns compare them: scheme and host in lower case,
// port empty when it is the scheme's default, search and hash without "?" and "#".
struct UrlParts {
  std::string scheme, host, port, path, search, hash;
};
std::optional<UrlParts> url_parts(std::string_view url);

// The scheme in lower case.
std::optional<std::string> url_scheme(std::string_view url);
// The host in lower case, an IPv6 address without its brackets.
std::optional<std::string> url_host(std::string_view url);
// Scheme, host and port (the default one written out), for telling whether a redirect
// leaves the origin; empty for a URL that does not parse.
std::string url_origin(std::string_view url);
// A Location header's target against the URL it came from, normalised.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace tovemark::services::http
