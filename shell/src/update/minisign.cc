/*
 * Checks that a block of data was signed with the key that matches a given minisign public key.
 * The key and signature texts go through the same steps: base64 to file text, a UTF-8 check, a
 * split into lines, then base64 again for the binary line, which is cut at fixed offsets. The
 * check itself compares key ids, then tests the signature over the data or its digest, and last
 * the global signature. libsodium must be initialised before that, so verify does it first.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/utf8.h"

namespace tovemark::update {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their LF or CR LF ends; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
  // "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The decoded file must be text: the value is the base64 of the file, not the file.
Result<std::string> decode_file(std::string_view text, const char* what) {
  auto bytes = decode_base64(text);
  if (!bytes) return bytes;
  if (!platform::utf8_valid(*bytes))
    return Error{std::string("the decoded ") + what +
                 " is not UTF-8 text: give the base64 text of the " + what +
                 " file that minisign wrote"};
  return bytes;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Four characters make at most three bytes, and the extra 3 covers a cut-off last group. "aGk="
  // gets 6 bytes here, which the resize below trims to 2.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                             text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  size_t stop = end ? size_t(end - text.data()) : 0;
  // Given a place for the end pointer, the decoder can succeed with text left over, so the stop
  // position must be checked too.
  if (rc != 0 || stop != text.size()) {
    if (stop < text.size())
      return Error{"invalid base64: unexpected character at offset " + std::to_string(stop)};
    return Error{"invalid base64: the text ends early or its padding is wrong"};
  }
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto file = decode_file(text, "public key");
  if (!file) return Error{file.error()};
  auto lines = lines_of(*file);
  if (lines.size() < 2) return Error{kInvalidEncoding};
  auto bin = decode_base64(lines[1]);
  // 2 algorithm bytes, 8 of key id and 32 of key make 42; the exact size keeps the copies below in
  // bounds.
  if (!bin || bin->size() != 42) return Error{kInvalidEncoding};
  const std::string& b = *bin;
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return Error{kUnsupportedAlgorithm};
  PublicKey key;
  std::memcpy(key.key_id.data(), b.data() + 2, 8);
  std::memcpy(key.key.data(), b.data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto file = decode_file(text, "signature");
  if (!file) return Error{file.error()};
  auto lines = lines_of(*file);
  if (lines.size() < 4) return Error{kInvalidEncoding};
  auto bin = decode_base64(lines[1]);
  // 2 algorithm bytes, 8 of key id and 64 of signature make 74.
  if (!bin || bin->size() != 74) return Error{kInvalidEncoding};
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return Error{kInvalidEncoding};
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return Error{kInvalidEncoding};
  const std::string& b = *bin;
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return Error{kUnsupportedAlgorithm};
  Signature sig;
  sig.prehashed = b[1] == 'D';
  std::memcpy(sig.key_id.data(), b.data() + 2, 8);
  std::memcpy(sig.signature.data(), b.data() + 10, 64);
  // Copied, since the line is a view into the decoded file, which ends with this function.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify(std::span<const uint8_t> data, std::string_view signature_text,
              std::string_view key_text) {
  if (!sodium_ready()) return Status::fail("the signature library could not start");
  auto key = parse_public_key(key_text);
  if (!key) return key.status();
  auto sig = parse_signature(signature_text);
  if (!sig) return sig.status();
  // Compared before any hashing, so a key with another id gets its own error rather than
  // kInvalidSignature.
  if (sig->key_id != key->key_id) return Status::fail(kUnexpectedKeyId);

  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const uint8_t* message = data.data();
  size_t message_len = data.size();
  if (sig->prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest.data();
    message_len = digest.size();
  }
  if (crypto_sign_verify_detached(sig->signature.data(), message, message_len, key->key.data()) !=
      0)
    return Status::fail(kInvalidSignature);

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix: the comment "abc" makes 67 bytes. This ties the comment to the signature, so neither
  // can be swapped alone.
  std::vector<uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0)
    return Status::fail(kInvalidSignature);
  return Status::ok();
}

}  // namespace tovemark::update
