// System services without a window: random bytes, files, the user and the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovemark::platform {

// Fills `out` from the operating system's cryptographic random source; throws
// std::runtime_error when the source fails.
void random_bytes(std::span<std::uint8_t> out);
std::uint32_t random_u32();

// The id of the user this process runs as.
std::uint32_t current_user_id();

// The user's interface language as a language tag ("en-GB"), from the locale settings;
// nothing for the default "C" locale.
std::optional<std::string> ui_language();

// Whether the code point is a letter or digit by the system's Unicode character classes.
bool is_unicode_alnum(char32_t cp);

// Writes straight to the standard error without allocating (usable when memory ran out).
void write_to_stderr(std::string_view text);

}  // namespace tovemark::platform
