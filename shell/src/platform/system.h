// System services without a window: random bytes, files, the user and the locale.
#pragma once

#include <cstdint>
#include <span>

namespace tovemark::platform {

// Fills `out` from the operating system's cryptographic random source; throws
// std::runtime_error when the source fails.
void random_bytes(std::span<std::uint8_t> out);
std::uint32_t random_u32();

}  // namespace tovemark::platform
