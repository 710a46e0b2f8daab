// Reading JSON texts that come from the page: nesting is bounded while the text is parsed,
// so no later copy, comparison or serialisation of the value can recurse without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace tovemark::bridge {

// Arrays and objects nested deeper than this are a read error.
inline constexpr std::size_t kMaxPageJsonDepth = 128;

// The value, or the reader's error text (the JSON library's message for a syntax error).
std::variant<Json, std::string> read_page_json(std::string_view text,
                                               std::size_t max_depth = kMaxPageJsonDepth);

}  // namespace tovemark::bridge
