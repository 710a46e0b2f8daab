// IP addresses and networks as bypass lists name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovemark::services::http {

// "10.1.2.3", "::1", "[::ffff:10.0.0.1]" as bytes (4 or 16); nothing for a name.
std::optional<std::vector<uint8_t>> parse_ip(std::string_view text);
// Whether the first `bits` bits of two addresses of one family agree.
bool prefix_matches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits);

}  // namespace tovemark::services::http
