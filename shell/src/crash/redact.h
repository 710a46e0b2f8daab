// Removes secrets from a report before it leaves: Authorization headers, bearer tokens, the
// `code` parameter of sign-in links, and the secrets the shell has seen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tovemark::crash {

inline constexpr const char* kFiltered = "[Filtered]";

std::string redact_text(std::string_view text, const std::vector<std::string>& secrets);
// Every string of `value`; the value of every member or [name, value] pair named
// Authorization (any case).
Json redact(const Json& value, const std::vector<std::string>& secrets);

// The `code` values of the sign-in links among `args` ("tovemark://...?code=...").
std::vector<std::string> link_secrets(const std::vector<std::string>& args);

}  // namespace tovemark::crash
