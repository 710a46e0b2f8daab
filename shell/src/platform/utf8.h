// UTF-8 checks and repair shared by every layer (portable code, no system calls).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovemark::platform {

// The sequence starting at s[at]: its length when it is valid; otherwise the length of
// its maximal valid prefix (at least 1), which one U+FFFD replaces. `truncated` when the
// text ends inside an otherwise valid sequence.
struct Utf8Step {
  size_t length;
  bool valid;
  bool truncated;
};
Utf8Step utf8_step(std::string_view s, size_t at);

bool utf8_valid(std::string_view s);

// The code point of the valid sequence at s[at], moving `at` past it; nothing (and `at`
// unmoved) when the sequence there is not valid.
std::optional<char32_t> utf8_next(std::string_view s, size_t& at);

// Replaces every invalid sequence (maximal prefix) with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace tovemark::platform
