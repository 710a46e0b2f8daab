// Z85 (ZeroMQ Base-85) encoding and the per-run invoke key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovemark::bridge {

// Encodes bytes whose count is a multiple of 4; nothing otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Decodes text whose length is a multiple of 5; nothing on a bad length or character.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

// 16 random bytes as 20 characters of Z85.
std::string make_invoke_key();

// Compares two keys in time that does not depend on where they differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace tovemark::bridge
