// The proxy rules of every HTTP client of the shell (the fetch service, updates, crash
// reports): which proxy URLs are usable, what the environment and the system settings give,
// bypass lists, and which proxy one request uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tovemark::services::http {

// One proxy of a request: its URL (a value without a scheme means "http://"), optional
// Basic credentials, and a bypass list ("host, .domain, 10.0.0.0/8, ::1, *").
struct ProxyRule {
  enum class Scheme { All, Http, Https };
  Scheme applies_to = Scheme::All;
  std::string url;
  std::optional<std::pair<std::string, std::string>> basic_auth;
  std::string no_proxy;
};

// Proxies from the system, for http and https URLs, and the NO_PROXY bypass list.
struct SystemProxies {
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::string no_proxy;
  bool operator==(const SystemProxies&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// A proxy URL as used: trimmed, "http://" added when it has no scheme. Fails with
// "unsupported proxy scheme" (not http, https, socks4, socks4a, socks5 or socks5h) or
// "empty host".
Result<std::string> parse_proxy_url(std::string_view value);
// The same, nullopt when unusable.
std::optional<std::string> normalize_proxy_url(std::string_view value);

// The environment's proxies by the shell's rules (REQUEST_METHOD hides HTTP_PROXY; ALL_PROXY
// replaces both; blank values ignored; "http://" added to a value without a scheme).
SystemProxies proxies_from_env(const EnvLookup& env);
// The per-user Windows Internet Settings ("ProxyEnable", "ProxyServer"): "host:port" for
// both schemes, or "http=a;https=b" pairs (a malformed pair drops the list).
std::optional<SystemProxies> proxies_from_internet_settings(std::optional<uint32_t> enable,
                                                            std::optional<std::string> server);
// What the process uses: the environment, else the system settings (read once), with
// NO_PROXY read now.
SystemProxies system_proxies();

// The crash-report client's own reading of the environment for uploads to `scheme` ("http"
// or "https"): HTTP_PROXY or http_proxy; HTTPS_PROXY or https_proxy, else the HTTP one.
// Nothing when none is set; an error (parse_proxy_url's) when the value is unusable.
Result<std::optional<std::string>> upload_proxy_from_env(std::string_view scheme,
                                                         const EnvLookup& env);

// Whether `host` (lower case; IPv6 without brackets) is in the bypass list.
bool bypasses_proxy(std::string_view no_proxy, std::string_view host);

struct ChosenProxy {
  std::string url;
  std::optional<std::pair<std::string, std::string>> basic_auth;
};
// The proxy for `url`: the first of `rules` whose scheme matches and whose bypass list does
// not exclude the host; with no rules, the system proxies (`system`, else system_proxies())
// unless NO_PROXY excludes the host. Nothing: a direct connection. An error when the
// chosen rule's URL is unusable.
Result<std::optional<ChosenProxy>> choose_proxy(const std::vector<ProxyRule>& rules,
                                                const std::optional<SystemProxies>& system,
                                                const std::string& url);

}  // namespace tovemark::services::http
