/*
 * Decides which proxy a request goes through, if any. choose_proxy serves requests: explicit rules
 * settle the matter alone when there are any, otherwise the system proxies are used, and a bypass
 * list can turn either into a direct connection. Values from rules, variables and settings pass
 * through parse_proxy_url, so they share one notion of a usable URL. Crash-report uploads take a
 * separate path with its own fallbacks. The only lasting state is the snapshot that system_proxies
 * takes on first use.
 */
#include "services/proxy_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/text.h"
#include "services/http_url.h"
#include "services/ip_address.h"

namespace tovemark::services::http {

namespace {

using platform::ascii_lower;
using platform::trim;

constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

// The per-user Internet Settings of Windows; this platform has none.
std::optional<SystemProxies> internet_settings_source() { return std::nullopt; }

// A variable set to an empty string still counts, so an empty NO_PROXY hides no_proxy.
std::string no_proxy_from(const EnvLookup& env) {
  auto no_proxy = env("NO_PROXY");
  if (!no_proxy) no_proxy = env("no_proxy");
  return no_proxy.value_or("");
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

Result<std::string> parse_proxy_url(std::string_view value) {
  std::string text(trim(value));
  auto sep = text.find("://");
  if (sep == std::string::npos) {
    text = "http://" + text;
    sep = 4;
  }
  std::string scheme = ascii_lower(std::string_view(text).substr(0, sep));
  // url_host also accepts schemes libcurl does not support, so the scheme has to be checked here.
  if (std::find(kProxySchemes.begin(), kProxySchemes.end(), scheme) == kProxySchemes.end())
    return Error{"unsupported proxy scheme"};
  if (text.size() == sep + 3) return Error{"empty host"};
  auto host = url_host(text);
  if (!host) return Error{"invalid proxy URL"};
  if (host->empty()) return Error{"empty host"};
  // Returned as written apart from the trimming and added scheme: letter case, credentials and
  // port stay.
  return text;
}

std::optional<std::string> normalize_proxy_url(std::string_view value) {
  if (trim(value).empty()) return std::nullopt;
  auto parsed = parse_proxy_url(value);
  if (!parsed) return std::nullopt;
  return *parsed;
}

SystemProxies proxies_from_env(const EnvLookup& env) {
  // An unusable value counts as unset, so the lower-case name still gets its turn.
  auto usable = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    return v ? normalize_proxy_url(*v) : std::nullopt;
  };
  SystemProxies p;
  // REQUEST_METHOD marks a CGI process, where a request's Proxy header arrives as HTTP_PROXY.
  // Neither spelling is read then, though ALL_PROXY can still fill in http.
  if (!env("REQUEST_METHOD")) {
    p.http = usable("HTTP_PROXY");
    if (!p.http) p.http = usable("http_proxy");
  }
  p.https = usable("HTTPS_PROXY");
  if (!p.https) p.https = usable("https_proxy");
  if (auto all = usable("ALL_PROXY")) {
    p.http = p.https = all;
  } else if (auto all_lower = usable("all_proxy")) {
    p.http = p.https = all_lower;
  }
  p.no_proxy = no_proxy_from(env);
  return p;
}

std::optional<SystemProxies> proxies_from_internet_settings(std::optional<uint32_t> enable,
                                                            std::optional<std::string> server) {
  if (!enable || *enable != 1 || !server) return std::nullopt;
  SystemProxies p;
  if (server->find('=') != std::string::npos) {
    std::string_view rest = *server;
    while (!rest.empty()) {
      auto end = rest.find(';');
      auto pair = trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      if (eq == std::string_view::npos || eq == 0) return std::nullopt;
      auto scheme = ascii_lower(trim(pair.substr(0, eq)));
      auto address = normalize_proxy_url(pair.substr(eq + 1));
      // Comes before the scheme is looked at, so a bad address under a scheme ignored below, such
      // as ftp, still drops the list.
      if (!address) return std::nullopt;
      if (scheme == "http") p.http = address;
      if (scheme == "https") p.https = address;
    }
  } else {
    auto address = normalize_proxy_url(*server);
    if (!address) return std::nullopt;
    p.http = p.https = address;
  }
  if (!p.http && !p.https) return std::nullopt;
  return p;
}

SystemProxies system_proxies() {
  // Initialised once, even with several threads calling, so later changes to the proxy variables
  // go unseen.
  static const SystemProxies once = [] {
    auto p = proxies_from_env(process_env);
    if (!p.http && !p.https) {
      if (auto s = internet_settings_source()) p = *s;
    }
    return p;
  }();
  SystemProxies out = once;
  // Set on the copy, so the shared snapshot is not written after its initialisation.
  out.no_proxy = no_proxy_from(process_env);
  return out;
}

Result<std::optional<std::string>> upload_proxy_from_env(std::string_view scheme,
                                                         const EnvLookup& env) {
  auto get = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    // Only an empty value is passed over; one of blanks goes on to parse_proxy_url and fails with
    // "empty host".
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  auto http = get("HTTP_PROXY");
  if (!http) http = get("http_proxy");
  auto https = get("HTTPS_PROXY");
  if (!https) https = get("https_proxy");
  // With only HTTP_PROXY set, https uploads go through it too. ALL_PROXY is not consulted on this
  // path.
  if (!https) https = http;
  const auto& value = scheme == "https" ? https : http;
  if (!value) return std::optional<std::string>();
  auto parsed = parse_proxy_url(*value);
  if (!parsed) return Error{parsed.error()};
  return std::optional<std::string>(std::move(*parsed));
}

// Tries entries from left to right, each as "*", a network, an address or a domain in that order,
// and stops at the first match. An empty host matches only "*".
bool bypasses_proxy(std::string_view no_proxy, std::string_view host_in) {
  std::string host = ascii_lower(host_in);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  auto host_ip = parse_ip(host);
  std::string_view rest = no_proxy;
  while (!rest.empty()) {
    auto end = rest.find(',');
    std::string entry = ascii_lower(trim(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (auto slash = entry.find('/'); slash != std::string::npos) {
      auto net = parse_ip(entry.substr(0, slash));
      auto bits_text = entry.substr(slash + 1);
      // The limit of three digits keeps std::stoi from throwing; prefix_matches refuses a count
      // too large for the family. A malformed network is skipped without ending the search.
      if (!net || !host_ip || bits_text.empty() || bits_text.size() > 3 ||
          !std::all_of(bits_text.begin(), bits_text.end(),
                       [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      if (prefix_matches(*net, *host_ip, static_cast<unsigned>(std::stoi(bits_text)))) return true;
      continue;
    }
    if (auto ip = parse_ip(entry)) {
      // Compares bytes, not text, so the entry "0:0:0:0:0:0:0:1" matches the host "::1".
      if (host_ip && *ip == *host_ip) return true;
      continue;
    }
    std::string_view domain = entry;
    // "*.example.test" and ".example.test" both reduce to "example.test", so they match the bare
    // domain as well as its subdomains.
    if (domain.starts_with("*.")) domain.remove_prefix(2);
    while (domain.starts_with(".")) domain.remove_prefix(1);
    if (domain.empty()) continue;
    if (host == domain) return true;
    // The dot keeps matches on label boundaries: "api.example.test" matches "example.test",
    // "notexample.test" does not. The size test comes first to keep the index in range.
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

Result<std::optional<ChosenProxy>> choose_proxy(const std::vector<ProxyRule>& rules,
                                                const std::optional<SystemProxies>& system,
                                                const std::string& url) {
  auto scheme = url_scheme(url).value_or("");
  auto host = url_host(url).value_or("");
  if (!rules.empty()) {
    for (const auto& rule : rules) {
      bool applies = rule.applies_to == ProxyRule::Scheme::All ||
                     (rule.applies_to == ProxyRule::Scheme::Http && scheme == "http") ||
                     (rule.applies_to == ProxyRule::Scheme::Https && scheme == "https");
      if (!applies || bypasses_proxy(rule.no_proxy, host)) continue;
      auto normalized = normalize_proxy_url(rule.url);
      // Ends in an error instead of trying the next rule, so a mistyped proxy does not quietly
      // become a direct connection.
      if (!normalized) return Error{"unusable proxy"};
      return std::optional<ChosenProxy>(ChosenProxy{*normalized, rule.basic_auth});
    }
    // Once rules are given, the system proxies are no fallback, even when no rule applies.
    return std::optional<ChosenProxy>();
  }
  SystemProxies sys = system ? *system : system_proxies();
  // A scheme other than https, including an empty one from a URL that does not parse, takes the
  // http proxy.
  const auto& chosen = scheme == "https" ? sys.https : sys.http;
  if (!chosen || bypasses_proxy(sys.no_proxy, host)) return std::optional<ChosenProxy>();
  return std::optional<ChosenProxy>(ChosenProxy{*chosen, std::nullopt});
}

}  // namespace tovemark::services::http
