// The JSON library of the shell (nlohmann/json, Debian's nlohmann-json3-dev).
#pragma once

#include <nlohmann/json.hpp>

namespace tovemark {
using Json = nlohmann::json;
}  // namespace tovemark
