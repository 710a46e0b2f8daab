#include "services/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/posix.h"
#include "platform/text.h"

namespace tovemark::services::http {

using platform::ascii_lower;
using platform::iequals;
using platform::is_header_value;
using platform::is_token;

namespace {

std::once_flag g_curl_once;
void ensure_curl() {
  std::call_once(g_curl_once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // TLS writes to a peer that hung up must fail, not end the process.
    platform::posix_ignore_broken_pipes();
  });
}

std::mutex g_extra_ca_lock;
std::string g_extra_ca;

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool has_header(const HeaderList& h, std::string_view name) {
  return platform::find_header(h, name) != nullptr;
}

// -------------------------------------------------------------------------------------
// URLs through libcurl's parser.

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  bool set(std::string_view url) {
    std::string s(url);
    return curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  std::optional<std::string> part(CURLUPart p, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, p, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

std::optional<std::string> compose(const CurlUrl& u) {
  auto scheme = u.part(CURLUPART_SCHEME);
  auto host = u.part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::string out = ascii_lower(*scheme) + "://";
  auto user = u.part(CURLUPART_USER);
  auto password = u.part(CURLUPART_PASSWORD);
  if (user || password) {
    out += user.value_or("");
    if (password) out += ":" + *password;
    out += "@";
  }
  out += ascii_lower(*host);
  if (auto port = u.part(CURLUPART_PORT)) {
    auto def = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    bool is_default = (ascii_lower(*scheme) == "https" && *port == "443") ||
                      (ascii_lower(*scheme) == "http" && *port == "80");
    if (!is_default) out += ":" + *port;
    (void)def;
  }
  auto path = u.part(CURLUPART_PATH).value_or("/");
  out += path.empty() ? "/" : path;
  if (auto q = u.part(CURLUPART_QUERY)) out += "?" + *q;
  if (auto f = u.part(CURLUPART_FRAGMENT)) out += "#" + *f;
  return out;
}

std::optional<std::string> url_host(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  auto host = u.part(CURLUPART_HOST);
  if (!host) return std::nullopt;
  std::string h = ascii_lower(*host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::optional<std::string> url_scheme(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  auto s = u.part(CURLUPART_SCHEME);
  if (!s) return std::nullopt;
  return ascii_lower(*s);
}

// The origin (scheme, host, port) for deciding whether a redirect leaves it.
std::string origin_of(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return {};
  return ascii_lower(u.part(CURLUPART_SCHEME).value_or("")) + "://" +
         ascii_lower(u.part(CURLUPART_HOST).value_or("")) + ":" +
         u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  CurlUrl u;
  if (!u.set(base)) return std::nullopt;
  std::string loc(trim(location));
  if (curl_url_set(u.h, CURLUPART_URL, loc.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return compose(u);
}

// -------------------------------------------------------------------------------------
// IP addresses for bypass lists.

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
    unsigned v = 0;
    size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n])) && n < 3)
      v = v * 10 + (s[n++] - '0');
    if (v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    out[i] = static_cast<uint8_t>(v);
    s.remove_prefix(n);
    if (i < 3) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> parse_ipv6(std::string_view s) {
  std::array<uint16_t, 8> groups{};
  int count = 0, gap = -1;
  if (s.starts_with("::")) {
    gap = 0;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    if (count >= 8) return std::nullopt;
    // A trailing dotted IPv4 part fills two groups.
    if (s.find('.') != std::string_view::npos && s.find(':') == std::string_view::npos) {
      auto v4 = parse_ipv4(s);
      if (!v4 || count > 6) return std::nullopt;
      groups[count++] = static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      s = {};
      break;
    }
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && std::isxdigit(static_cast<unsigned char>(s[n]))) {
      char c = ascii_lower(s[n]);
      v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
      ++n;
    }
    if (n == 0) return std::nullopt;
    groups[count++] = static_cast<uint16_t>(v);
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s[0] == ':') {
      if (gap >= 0) return std::nullopt;
      gap = count;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;
    }
  }
  std::array<uint16_t, 8> full{};
  if (gap >= 0) {
    if (count > 7) return std::nullopt;
    std::copy(groups.begin(), groups.begin() + gap, full.begin());
    std::copy(groups.begin() + gap, groups.begin() + count, full.begin() + (8 - (count - gap)));
  } else {
    if (count != 8) return std::nullopt;
    full = groups;
  }
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(full[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(full[i] & 0xff);
  }
  return out;
}

// An address as bytes (4 or 16), nothing for a name.
std::optional<std::vector<uint8_t>> parse_ip(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  if (auto v4 = parse_ipv4(s)) return std::vector<uint8_t>(v4->begin(), v4->end());
  if (auto v6 = parse_ipv6(s)) return std::vector<uint8_t>(v6->begin(), v6->end());
  return std::nullopt;
}

bool prefix_matches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits) {
  if (a.size() != b.size() || bits > a.size() * 8) return false;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
  }
  return true;
}

// -------------------------------------------------------------------------------------

struct ChosenProxy {
  std::string url;
  std::optional<std::pair<std::string, std::string>> basic_auth;
};

Result<std::optional<ChosenProxy>> choose_proxy(const Request& req, const std::string& url) {
  auto scheme = url_scheme(url).value_or("");
  auto host = url_host(url).value_or("");
  if (!req.proxies.empty()) {
    for (const auto& rule : req.proxies) {
      bool applies = rule.applies_to == ProxyRule::Scheme::All ||
                     (rule.applies_to == ProxyRule::Scheme::Http && scheme == "http") ||
                     (rule.applies_to == ProxyRule::Scheme::Https && scheme == "https");
      if (!applies || bypasses_proxy(rule.no_proxy, host)) continue;
      auto normalized = normalize_proxy_url(rule.url);
      if (!normalized) return Error{"unusable proxy"};
      return std::optional<ChosenProxy>(ChosenProxy{*normalized, rule.basic_auth});
    }
    return std::optional<ChosenProxy>();
  }
  SystemProxies sys = req.system_proxies ? *req.system_proxies : system_proxies();
  const auto& chosen = scheme == "https" ? sys.https : sys.http;
  if (!chosen || bypasses_proxy(sys.no_proxy, host)) return std::optional<ChosenProxy>();
  return std::optional<ChosenProxy>(ChosenProxy{*chosen, std::nullopt});
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string with_url(std::string_view kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

}  // namespace

// ---------------------------------------------------------------------------------------

void CancelToken::cancel() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> g(lock_);
  if (wake_) wake_();
}

void CancelToken::attach(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = std::move(wake);
}

void CancelToken::detach() {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = nullptr;
}

struct CookieLocks {
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CookieStore*>(user)->locks_[data % 8].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CookieStore*>(user)->locks_[data % 8].unlock();
  }
};

CookieStore::CookieStore() {
  ensure_curl();
  CURLSH* sh = curl_share_init();
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &CookieLocks::lock);
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &CookieLocks::unlock);
  curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  share_ = sh;
}

CookieStore::~CookieStore() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

void set_extra_ca_file(std::string path) {
  std::lock_guard<std::mutex> g(g_extra_ca_lock);
  g_extra_ca = std::move(path);
}

std::optional<std::string> normalize_proxy_url(std::string_view value) {
  auto v = trim(value);
  if (v.empty()) return std::nullopt;
  std::string text(v);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  CurlUrl u;
  if (!u.set(text)) return std::nullopt;
  auto scheme = ascii_lower(u.part(CURLUPART_SCHEME).value_or(""));
  static const std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return std::nullopt;
  auto host = u.part(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  return text;
}

SystemProxies proxies_from_env(const EnvLookup& env) {
  auto usable = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    return v ? normalize_proxy_url(*v) : std::nullopt;
  };
  SystemProxies p;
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
  auto no_proxy = env("NO_PROXY");
  if (!no_proxy) no_proxy = env("no_proxy");
  p.no_proxy = no_proxy.value_or("");
  return p;
}

std::optional<SystemProxies> proxies_from_internet_settings(std::optional<uint32_t> enable,
                                                            std::optional<std::string> server) {
  if (!enable || *enable != 1 || !server) return std::nullopt;
  auto with_scheme = [](std::string_view a) -> std::optional<std::string> {
    return normalize_proxy_url(a);
  };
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
      auto address = with_scheme(pair.substr(eq + 1));
      if (!address) return std::nullopt;
      if (scheme == "http") p.http = address;
      if (scheme == "https") p.https = address;
    }
  } else {
    auto address = with_scheme(*server);
    if (!address) return std::nullopt;
    p.http = p.https = address;
  }
  if (!p.http && !p.https) return std::nullopt;
  return p;
}

namespace {
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The per-user Internet Settings of Windows; this platform has none.
std::optional<SystemProxies> internet_settings_source() { return std::nullopt; }
}  // namespace

SystemProxies system_proxies() {
  static const SystemProxies once = [] {
    auto p = proxies_from_env(process_env);
    if (!p.http && !p.https) {
      if (auto s = internet_settings_source()) p = *s;
    }
    return p;
  }();
  SystemProxies out = once;
  auto no_proxy = process_env("NO_PROXY");
  if (!no_proxy) no_proxy = process_env("no_proxy");
  out.no_proxy = no_proxy.value_or("");
  return out;
}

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
      if (!net || !host_ip || bits_text.empty() || bits_text.size() > 3 ||
          !std::all_of(bits_text.begin(), bits_text.end(), ::isdigit))
        continue;
      if (prefix_matches(*net, *host_ip, static_cast<unsigned>(std::stoi(bits_text)))) return true;
      continue;
    }
    if (auto ip = parse_ip(entry)) {
      if (host_ip && *ip == *host_ip) return true;
      continue;
    }
    std::string_view domain = entry;
    if (domain.starts_with("*.")) domain.remove_prefix(2);
    while (domain.starts_with(".")) domain.remove_prefix(1);
    if (domain.empty()) continue;
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

std::optional<std::string> normalize_url(std::string_view url) {
  ensure_curl();
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  return compose(u);
}

std::optional<UrlParts> url_parts(std::string_view url) {
  ensure_curl();
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  UrlParts p;
  p.scheme = ascii_lower(u.part(CURLUPART_SCHEME).value_or(""));
  auto host = u.part(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  p.host = ascii_lower(*host);
  p.port = u.part(CURLUPART_PORT).value_or("");
  if ((p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80"))
    p.port.clear();
  p.path = u.part(CURLUPART_PATH).value_or("/");
  p.search = u.part(CURLUPART_QUERY).value_or("");
  p.hash = u.part(CURLUPART_FRAGMENT).value_or("");
  return p;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------------------
// Transfer

struct Transfer::Impl {
  Request req;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string current_url;
  uint32_t visited = 1;
  std::string proxy_user, proxy_password;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The response being read.
  int status = 0;
  HeaderList headers;
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool streaming = false;  // head() has returned: the body goes to the caller
  bool paused = false;
  bool chunk_refused = false;
  std::vector<uint8_t> body;
  uint64_t received = 0;
  std::optional<uint64_t> total;

  ~Impl() {
    if (req.cancel) req.cancel->detach();
    drop_easy();
    if (multi) curl_multi_cleanup(multi);
  }

  void drop_easy() {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    if (header_list) {
      curl_slist_free_all(header_list);
      header_list = nullptr;
    }
  }

  // Whether the response in hand is a redirect that head() will follow.
  bool follows_redirect() const {
    if (!is_redirect(status) || req.redirects.limit == 0) return false;
    return std::any_of(headers.begin(), headers.end(),
                       [](auto& h) { return h.first == "location"; });
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      self->headers.clear();
      self->head_done = false;
      auto sp = line.find(' ');
      self->status =
          sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      return size * n;
    }
    auto body = trim(line);
    if (body.empty()) {
      if (self->status >= 200) self->head_done = true;
      return size * n;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !self->headers.empty()) {
      self->headers.back().second += " " + std::string(body);
      return size * n;
    }
    auto colon = body.find(':');
    if (colon == std::string_view::npos) return size * n;
    self->headers.emplace_back(ascii_lower(trim(body.substr(0, colon))),
                               std::string(trim(body.substr(colon + 1))));
    return size * n;
  }

  static size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t len = size * n;
    // Stop at the first body bytes until the caller asks for the body.
    if (!self->streaming) {
      if (!self->follows_redirect()) {
        self->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      return len;  // the body of a redirect that is followed is dropped
    }
    self->received += len;
    if (self->req.on_body_chunk) {
      if (!self->req.on_body_chunk(reinterpret_cast<const uint8_t*>(data), len)) {
        self->chunk_refused = true;
        return 0;
      }
    } else {
      size_t old = self->body.size();
      if (self->body.capacity() < old + len)
        self->body.reserve(std::max(old + len, std::max<size_t>(self->body.capacity() * 2, 65536)));
      self->body.resize(old + len);
      std::memcpy(self->body.data() + old, data, len);
    }
    if (self->req.on_progress) self->req.on_progress(self->received, self->total);
    return len;
  }

  static int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Impl*>(user);
    return self->req.cancel && self->req.cancel->cancelled() ? 1 : 0;
  }

  // Starts the request for current_url; a builder error text on failure.
  std::optional<std::string> start() {
    status = 0;
    headers.clear();
    head_done = done = paused = false;
    result = CURLE_OK;
    easy = curl_easy_init();
    if (!easy) return with_url(text::kBuilder, current_url);
    curl_easy_setopt(easy, CURLOPT_URL, current_url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::on_xfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    std::string ca = req.extra_ca_file;
    if (ca.empty()) {
      std::lock_guard<std::mutex> g(g_extra_ca_lock);
      ca = g_extra_ca;
    }
    // The system's certificate folder stays in use beside this file.
    if (!ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());

    const std::string& m = req.method;
    if (m == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (req.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       req.body->empty() ? "" : reinterpret_cast<const char*>(req.body->data()));
      if (m != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (m == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (m == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    for (const auto& [name, value] : req.headers) {
      if (!is_token(name) || !is_header_value(value)) return with_url(text::kBuilder, current_url);
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      header_list = curl_slist_append(header_list, line.c_str());
    }
    if (!has_header(req.headers, "expect")) header_list = curl_slist_append(header_list, "Expect:");
    if (req.body && !has_header(req.headers, "content-type"))
      header_list = curl_slist_append(header_list, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    if (req.decompress && !has_header(req.headers, "accept-encoding"))
      curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    if (req.cookies) {
      curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(req.cookies->handle()));
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    if (req.connect_timeout_ms)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*req.connect_timeout_ms));
    if (req.total_timeout_ms)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(*req.total_timeout_ms));

    // Proxies are chosen here; libcurl's own reading of the environment is switched off.
    auto proxy = choose_proxy(req, current_url);
    if (!proxy) return with_url(text::kBuilder, current_url);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (*proxy) {
      curl_easy_setopt(easy, CURLOPT_PROXY, (*proxy)->url.c_str());
      if ((*proxy)->basic_auth) {
        proxy_user = (*proxy)->basic_auth->first;
        proxy_password = (*proxy)->basic_auth->second;
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
      }
    } else {
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
      return with_url(text::kBuilder, current_url);
    return std::nullopt;
  }

  bool cancelled() const { return req.cancel && req.cancel->cancelled(); }

  // Runs the transfer until the head is in (until_head) or until it ends.
  void drive(bool until_head) {
    while (!cancelled()) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || (until_head && head_done)) return;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  std::string failure_text(bool in_head) {
    if (cancelled() || result == CURLE_ABORTED_BY_CALLBACK) return std::string(text::kCanceled);
    if (result == CURLE_BAD_CONTENT_ENCODING) return with_url(text::kDecode, current_url);
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL ||
        result == CURLE_BAD_FUNCTION_ARGUMENT)
      return with_url(text::kBuilder, current_url);
    if (result == CURLE_TOO_MANY_REDIRECTS) return with_url(text::kRedirect, current_url);
    return with_url(in_head ? text::kRequest : text::kBody, current_url);
  }
};

Transfer::Transfer(Request request) : impl_(std::make_unique<Impl>()) {
  ensure_curl();
  impl_->req = std::move(request);
  impl_->multi = curl_multi_init();
  impl_->current_url = impl_->req.url;
  if (impl_->req.cancel) {
    CURLM* multi = impl_->multi;
    impl_->req.cancel->attach([multi] { curl_multi_wakeup(multi); });
  }
}

Transfer::~Transfer() = default;

Result<ResponseHead> Transfer::head() {
  auto& d = *impl_;
  for (;;) {
    if (d.cancelled()) return Error{std::string(text::kCanceled)};
    if (!d.easy) {
      if (auto err = d.start()) return Error{*err};
    }
    d.drive(true);
    if (d.cancelled()) return Error{std::string(text::kCanceled)};
    if (!d.head_done) {
      detail_ = d.errbuf[0] ? d.errbuf : curl_easy_strerror(d.result);
      return Error{d.failure_text(true)};
    }
    std::optional<std::string> location;
    for (const auto& [n, v] : d.headers)
      if (n == "location") location = v;
    if (is_redirect(d.status) && d.req.redirects.limit != 0 && location) {
      auto next = resolve_location(d.current_url, *location);
      if (!next) return Error{with_url(text::kRedirect, d.current_url)};
      if (d.visited >= d.req.redirects.limit) return Error{with_url(text::kRedirect, *next)};
      auto next_scheme = url_scheme(*next).value_or("");
      if (next_scheme != "http" && next_scheme != "https")
        return Error{with_url(text::kRedirect, *next)};
      if (d.req.redirects.allow && !d.req.redirects.allow(*next))
        return Error{with_url(text::kRedirect, *next)};
      ++d.visited;
      // 303, and 301/302 after a POST, continue as GET without a body.
      if (d.status == 303 ? d.req.method != "HEAD"
                          : ((d.status == 301 || d.status == 302) && d.req.method == "POST")) {
        d.req.method = "GET";
        d.req.body.reset();
        std::erase_if(d.req.headers, [](auto& h) {
          return iequals(h.first, "content-type") || iequals(h.first, "content-length");
        });
      }
      // Credentials do not follow a redirect to another origin.
      if (origin_of(*next) != origin_of(d.current_url)) {
        std::erase_if(d.req.headers, [](auto& h) {
          return iequals(h.first, "authorization") || iequals(h.first, "cookie") ||
                 iequals(h.first, "proxy-authorization") || iequals(h.first, "www-authenticate");
        });
      }
      d.drop_easy();
      d.current_url = *next;
      continue;
    }
    for (const auto& [n, v] : d.headers) {
      if (n == "content-length") {
        char* end = nullptr;
        auto value = std::strtoull(v.c_str(), &end, 10);
        if (end && *end == 0 && !v.empty()) d.total = value;
      }
    }
    ResponseHead head;
    head.status = d.status;
    head.headers = d.headers;
    head.url = normalize_url(d.current_url).value_or(d.current_url);
    return head;
  }
}

Result<std::vector<uint8_t>> Transfer::read_body() {
  auto& d = *impl_;
  if (!d.easy) return Error{std::string(text::kBody)};
  d.streaming = true;
  if (d.paused) {
    d.paused = false;
    curl_easy_pause(d.easy, CURLPAUSE_CONT);
  }
  if (!d.done) d.drive(false);
  if (d.cancelled()) return Error{std::string(text::kCanceled)};
  if (d.chunk_refused) return Error{with_url(text::kBody, d.current_url)};
  if (d.result != CURLE_OK) {
    detail_ = d.errbuf[0] ? d.errbuf : curl_easy_strerror(d.result);
    return Error{d.failure_text(false)};
  }
  return std::move(d.body);
}

Result<Response> perform(Request request) {
  Transfer t(std::move(request));
  auto head = t.head();
  if (!head) return Error{head.error()};
  auto body = t.read_body();
  if (!body) return Error{body.error()};
  Response r;
  r.status = head->status;
  r.headers = std::move(head->headers);
  r.url = std::move(head->url);
  r.body = std::move(*body);
  return r;
}

}  // namespace tovemark::services::http
