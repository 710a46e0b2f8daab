/*
 * Decodes and checks UTF-8 on top of utf8_step, which judges one sequence from its lead byte and
 * the range allowed for its second byte. A step is at least one byte long, so the loops here move
 * forward even over bad input. Callers must pass an `at` below the size of the text.
 */
#include "platform/utf8.h"

namespace tovemark::platform {

Utf8Step utf8_step(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return {1, true, false};
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // After E0, a second byte below A0 would encode a value that fits in two bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  }
  if (len == 0) return {1, false, false};
  size_t j = 1;
  for (; j < len; ++j) {
    if (at + j >= s.size()) return {j, false, true};
    const auto d = static_cast<unsigned char>(s[at + j]);
    if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
  }
  // F0 9F 41 stops at j = 2: two bytes form the bad prefix, and 41 starts the next step.
  return {j, j == len, false};
}

std::optional<char32_t> utf8_next(std::string_view s, size_t& at) {
  const auto step = utf8_step(s, at);
  if (!step.valid) return std::nullopt;
  // Indexed by sequence length. C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(s[at]) & kLeadBits[step.length];
  for (size_t k = 1; k < step.length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  at += step.length;
  return cp;
}

bool utf8_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto step = utf8_step(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto step = utf8_step(s, i);
    if (step.valid)
      out.append(s.substr(i, step.length));
    else
      out += kReplacementCharacter;
    i += step.length;
  }
  return out;
}

}  // namespace tovemark::platform
