// The JSON library of the shell (nlohmann/json, Debian's nlohmann-json3-dev).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovemark {
using Json = nlohmann::json;

// Appends `text` as a JSON string literal (standard escaping; invalid UTF-8 sequences are
// replaced by U+FFFD so the result is always valid JSON).
void append_json_string(std::string& out, std::string_view text);
}  // namespace tovemark
