/*
 * Turns each 4 bytes into 5 base-85 digits and back, and builds and compares invoke keys on top of
 * that. A group is read as one big-endian 32-bit number, so leading zeros are kept and the length
 * alone tells whether the input is whole.
 */
#include "bridge/z85.h"

#include "platform/system.h"

#include <array>
#include <stdexcept>

namespace tovemark::bridge {

namespace {
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

std::array<int, 256> decode_table() {
  std::array<int, 256> t{};
  t.fill(-1);
  // Stops at 85 so that the string's terminating zero gets no digit value and stays at -1.
  for (int i = 0; i < 85; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                          (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char chunk[5];
    // Remainders come out lowest digit first, so the chunk is filled from its end. The bytes 0, 0,
    // 0, 86 give 86 = 1 * 85 + 1 and thus "00011".
    for (int j = 4; j >= 0; --j) {
      chunk[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  static const auto table = decode_table();
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64 bits
    // for the range check below to work.
    std::uint64_t value = 0;
    for (size_t j = 0; j < 5; ++j) {
      int digit = table[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + digit;
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xFF);
  }
  return out;
}

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> raw{};
  platform::random_bytes(raw);
  // 16 is a multiple of 4, so the encoding cannot come back empty.
  return *z85_encode(raw);
}

bool keys_equal(std::string_view a, std::string_view b) {
  // A length difference is noted at the start and, as bits are only ever added, no later match can
  // clear it. The loop has no early exit; it covers the shorter length.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace tovemark::bridge
