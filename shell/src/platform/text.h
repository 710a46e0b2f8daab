// ASCII text helpers shared by every layer (portable code, no system calls, no locale:
// only 'A'-'Z' and 'a'-'z' change case).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovemark::platform {

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
// Equal when ASCII letter case is ignored.
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
// `s` without the leading and trailing characters of `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = " \t\r\n");

// "*" matches any run of characters (also an empty one); with `any_one` set, that
// character matches exactly one; everything else is literal.
bool wildcard_match(std::string_view pattern, std::string_view text, char any_one = 0);

// An HTTP token (RFC 9110): one or more of the letters, digits and "!#$%&'*+-.^_`|~", as
// methods, header names and media-type parts are made of.
bool is_token(std::string_view s);
// What an HTTP header value may hold: tabs and every byte from 0x20 but DEL.
bool is_header_value(std::string_view s);

// The value of the first header named `name` (letter case ignored), or null.
const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name);

}  // namespace tovemark::platform
