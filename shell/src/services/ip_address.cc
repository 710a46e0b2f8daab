/*
 * Turns address text into bytes in network order and compares leading bits, as matching a host
 * against a bypass list needs. Both parsers consume the view from the front and refuse leftovers,
 * so a host name gives nullopt. The byte count, 4 or 16, is what tells the families apart: an
 * IPv4-mapped IPv6 address stays 16 bytes and does not match its IPv4 form.
 */
#include "services/ip_address.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace tovemark::services::http {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    if (s.empty() || !is_digit(s[0])) return std::nullopt;
    unsigned v = 0;
    size_t n = 0;
    while (n < s.size() && is_digit(s[n]) && n < 3) v = v * 10 + (s[n++] - '0');
    // At most three digits are read, so a fourth fails the dot or end check below. Leading zeros
    // are refused because some parsers read "010" as octal 8.
    if (v > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
    out[i] = static_cast<uint8_t>(v);
    s.remove_prefix(n);
    if (i < 3) {
      if (s.empty() || s[0] != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> parse_ipv6(std::string_view s) {
  std::array<uint16_t, 8> groups{};
  // gap is the index in groups where "::" stood, or -1 while there was none.
  int count = 0, gap = -1;
  if (s.starts_with("::")) {
    gap = 0;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    if (count >= 8) return std::nullopt;
    // A trailing dotted IPv4 part fills two groups.
    if (s.find('.') != std::string_view::npos && s.find(':') == std::string_view::npos) {
      auto v4 = parse_ipv4(s);
      if (!v4 || count > 6) return std::nullopt;
      groups[count++] = static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      s = {};
      break;
    }
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && is_hex_digit(s[n])) {
      char c = platform::ascii_lower(s[n]);
      v = v * 16 + (is_digit(c) ? c - '0' : c - 'a' + 10);
      ++n;
    }
    if (n == 0) return std::nullopt;
    groups[count++] = static_cast<uint16_t>(v);
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s[0] == ':') {
      // A second "::" would leave the length of each run of zeros undecided.
      if (gap >= 0) return std::nullopt;
      gap = count;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;
    }
  }
  std::array<uint16_t, 8> full{};
  if (gap >= 0) {
    // "::" must stand for at least one group. Groups after it move to the end: "1::2" has gap 1
    // and count 2, so 1 goes to full[0] and 2 to full[7].
    if (count > 7) return std::nullopt;
    std::copy(groups.begin(), groups.begin() + gap, full.begin());
    std::copy(groups.begin() + gap, groups.begin() + count, full.begin() + (8 - (count - gap)));
  } else {
    if (count != 8) return std::nullopt;
    full = groups;
  }
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(full[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(full[i] & 0xff);
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> parse_ip(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  if (auto v4 = parse_ipv4(s)) return std::vector<uint8_t>(v4->begin(), v4->end());
  if (auto v6 = parse_ipv6(s)) return std::vector<uint8_t>(v6->begin(), v6->end());
  return std::nullopt;
}

// Bits count from the top of the first byte, so index 8 is the high bit of byte 1. Zero bits match
// within a family; different families or too many bits do not match.
bool prefix_matches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits) {
  if (a.size() != b.size() || bits > a.size() * 8) return false;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
  }
  return true;
}

}  // namespace tovemark::services::http
