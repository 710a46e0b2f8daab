// Small URL and text helpers for the bridge's own schemes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovemark::bridge {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string host;    // lower case; empty when the URL has no authority
  std::string port;    // digits, or empty
  std::string path;    // still percent-encoded, without query and fragment
  std::string query;   // without "?"
};

// Parses an absolute URL ("scheme:" followed by an optional "//authority"); nothing when it is
// not one.
std::optional<Url> parse_url(std::string_view text);

// Whether `url` has exactly the scheme and host of the app origin (and no port).
bool is_app_origin(std::string_view url);

// Percent-decodes to raw bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Percent-decodes, then replaces sequences that are not UTF-8 with U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tovemark::bridge
