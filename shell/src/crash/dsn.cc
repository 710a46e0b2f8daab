#include "crash/dsn.h"

#include <charconv>

namespace tovemark::crash {

namespace {

bool valid_key(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

bool valid_host(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-'))
      return false;
  return true;
}

}  // namespace

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + std::to_string(*port);
  return url + path + "api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header(std::string_view client_id) const {
  std::string h = "Sentry sentry_key=" + public_key + ", sentry_version=7, sentry_client=";
  h += client_id;
  if (secret_key) h += ", sentry_secret=" + *secret_key;
  return h;
}

std::string Dsn::redacted() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + std::to_string(*port);
  return url + path + project_id;
}

Result<Dsn> parse_dsn(std::string_view text) {
  const Error invalid{"invalid value for DSN"};
  Dsn dsn;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return invalid;
  dsn.scheme = std::string(text.substr(0, sep));
  if (dsn.scheme != "https" && dsn.scheme != "http") return invalid;
  std::string_view rest = text.substr(sep + 3);
  auto at = rest.find('@');
  if (at == std::string_view::npos) return invalid;
  std::string_view user = rest.substr(0, at);
  rest = rest.substr(at + 1);
  if (auto colon = user.find(':'); colon != std::string_view::npos) {
    dsn.secret_key = std::string(user.substr(colon + 1));
    user = user.substr(0, colon);
    if (!valid_key(*dsn.secret_key)) return invalid;
  }
  if (!valid_key(user)) return invalid;
  dsn.public_key = std::string(user);

  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return invalid;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view p = authority.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || value == 0 || value > 65535)
      return invalid;
    dsn.port = static_cast<uint16_t>(value);
    authority = authority.substr(0, colon);
  }
  if (!valid_host(authority)) return invalid;
  dsn.host = std::string(authority);

  if (path.find_first_of("?#") != std::string_view::npos) return invalid;
  auto last = path.rfind('/');
  std::string_view project = path.substr(last + 1);
  if (project.empty()) return invalid;
  for (char c : project)
    if (c < '0' || c > '9') return invalid;
  dsn.path = std::string(path.substr(0, last + 1));
  dsn.project_id = std::string(project);
  return dsn;
}

}  // namespace tovemark::crash
