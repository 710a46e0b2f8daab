// Minisign signatures: the public-key and signature files as the update manifest and the
// build setting carry them (base64 of the whole file), and their check on libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tovemark::update {

// Error names of a malformed or failing signature (the whole error text).
inline constexpr const char* kInvalidEncoding = "InvalidEncoding";
inline constexpr const char* kUnsupportedAlgorithm = "UnsupportedAlgorithm";
inline constexpr const char* kUnexpectedKeyId = "UnexpectedKeyId";
inline constexpr const char* kInvalidSignature = "InvalidSignature";

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 digest
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// Standard base64 (RFC 4648 alphabet, "=" padding required) to bytes.
Result<std::string> decode_base64(std::string_view text);

// `text` is the base64 of the public-key file (two lines: comment, base64 of the key).
Result<PublicKey> parse_public_key(std::string_view text);
// `text` is the base64 of the signature file (four lines).
Result<Signature> parse_signature(std::string_view text);

// Accepts `data` when `signature_text` is a valid signature of it by `key_text`.
Status verify(std::span<const uint8_t> data, std::string_view signature_text,
              std::string_view key_text);

}  // namespace tovemark::update
