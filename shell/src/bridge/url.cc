/*
 * Splits URLs into their parts and decodes percent-escapes. parse_url cuts from the outside in:
 * scheme, then fragment and query, then authority, with the remainder as the path. Scheme and host
 * are lowered in case so that is_app_origin can compare them directly, while path and query stay
 * encoded until a caller decodes them.
 */
#include "bridge/url.h"

#include <cctype>

#include "bridge/protocol.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tovemark::bridge {

namespace {
// Gives the value of a hex digit in either case, or -1 for another character, which percent_decode
// uses as its test.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // Spaces and ASCII control characters are refused anywhere in the text; bytes from 0x80 up pass.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  Url url;
  url.scheme = platform::ascii_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User information is dropped up to the last "@", so what remains is the host and port.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the "]".
    // "[::1]:80" gives host "[::1]", brackets included, and port "80".
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      authority.remove_prefix(close + 1);
      if (!authority.empty() && authority[0] != ':') return std::nullopt;
      if (!authority.empty()) url.port = std::string(authority.substr(1));
    } else if (auto pc = authority.find(':'); pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      url.port = std::string(authority.substr(pc + 1));
    }
    for (char c : url.port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    url.host = platform::ascii_lower(host);
  }
  url.path = std::string(rest);
  return url;
}

bool is_app_origin(std::string_view text) {
  auto url = parse_url(text);
  return url && url->scheme == protocol::kAppScheme && url->host == protocol::kAppHost &&
         url->port.empty();
}

std::string percent_decode(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%4" is copied as it stands. "%7C"
    // becomes 7 * 16 + 12 = 124, the character "|".
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      raw.push_back(text[i]);
    }
  }
  return raw;
}

std::string percent_decode_lossy(std::string_view text) {
  // The whole text is decoded before the UTF-8 check, because one character may be spread over
  // several escapes.
  return platform::utf8_lossy(percent_decode(text));
}

}  // namespace tovemark::bridge
