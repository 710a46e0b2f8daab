/*
 * Wraps libcurl's URL parser for the lookups that normalising, redirects and proxy choice need.
 * The public functions each build their own CurlUrl, parse into it and read parts back as copied
 * strings, so no parsed URL outlives a call. Normalising and redirect resolution end in the same
 * routine that reassembles the text, so both give one form. That form drops a default port, while
 * an origin writes it out.
 */
#include "services/http_url.h"

#include "platform/text.h"
#include "services/curl_handles.h"

namespace tovemark::services::http {

namespace {

using platform::ascii_lower;

class CurlUrl {
 public:
  CurlUrl() {
    curl::global_init();
    handle_.reset(curl_url());
  }
  // A fresh handle needs an absolute URL; on one that already holds a URL, libcurl resolves a
  // relative reference against it. The flag admits schemes libcurl cannot transfer, so a caller
  // that cares must check the scheme itself.
  bool set(std::string_view url) {
    std::string s(url);
    return handle_ && curl_url_set(handle_.get(), CURLUPART_URL, s.c_str(),
                                   CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  std::optional<std::string> part(CURLUPart p, unsigned flags = 0) const {
    char* out = nullptr;
    if (!handle_ || curl_url_get(handle_.get(), p, &out, flags) != CURLUE_OK || !out)
      return std::nullopt;
    // curl_url_get allocates this string for the caller, so it gets an owner before the copy,
    // which may throw.
    curl::Text owned(out);
    return std::string(out);
  }

 private:
  curl::Url handle_;
};

// Compares exactly, so the scheme must already be in lower case.
bool is_default_port(std::string_view scheme, std::string_view port) {
  return (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
}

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
  if (auto port = u.part(CURLUPART_PORT); port && !is_default_port(ascii_lower(*scheme), *port))
    out += ":" + *port;
  auto path = u.part(CURLUPART_PATH).value_or("/");
  out += path.empty() ? "/" : path;
  if (auto q = u.part(CURLUPART_QUERY)) out += "?" + *q;
  if (auto f = u.part(CURLUPART_FRAGMENT)) out += "#" + *f;
  return out;
}

}  // namespace

std::optional<std::string> normalize_url(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  return compose(u);
}

std::optional<UrlParts> url_parts(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  UrlParts p;
  p.scheme = ascii_lower(u.part(CURLUPART_SCHEME).value_or(""));
  auto host = u.part(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  // An IPv6 host keeps its brackets here, unlike in url_host.
  p.host = ascii_lower(*host);
  p.port = u.part(CURLUPART_PORT).value_or("");
  if (is_default_port(p.scheme, p.port)) p.port.clear();
  p.path = u.part(CURLUPART_PATH).value_or("/");
  p.search = u.part(CURLUPART_QUERY).value_or("");
  p.hash = u.part(CURLUPART_FRAGMENT).value_or("");
  return p;
}

std::optional<std::string> url_scheme(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return std::nullopt;
  auto s = u.part(CURLUPART_SCHEME);
  if (!s) return std::nullopt;
  return ascii_lower(*s);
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

std::string url_origin(std::string_view url) {
  CurlUrl u;
  if (!u.set(url)) return {};
  // With the default port written out, an http URL without a port and the same one with ":80" give
  // equal origins.
  return ascii_lower(u.part(CURLUPART_SCHEME).value_or("")) + "://" +
         ascii_lower(u.part(CURLUPART_HOST).value_or("")) + ":" +
         u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  CurlUrl u;
  if (!u.set(base)) return std::nullopt;
  // The second set on the same handle resolves against the base: "z" on a base path "/x/y" gives
  // "/x/z", while an absolute location replaces the base.
  if (!u.set(platform::trim(location))) return std::nullopt;
  return compose(u);
}

}  // namespace tovemark::services::http
