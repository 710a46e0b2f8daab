// The minisign key and signature readers and the check, on arbitrary texts: as given (the
// base64 layer) and base64-encoded (the file layer underneath), against a key made from a
// fixed seed so that key ids can match.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "update/minisign.h"

namespace {

std::string base64(const uint8_t* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The public-key text of a key made from a fixed seed, with key id "fuzzkey!".
const std::string& fuzz_key() {
  static const std::string key = [] {
    unsigned char seed[crypto_sign_SEEDBYTES] = {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    uint8_t bin[42] = {'E', 'd', 'f', 'u', 'z', 'z', 'k', 'e', 'y', '!'};
    std::memcpy(bin + 10, pk, 32);
    std::string file = "untrusted comment: fuzz key\n" + base64(bin, sizeof bin) + "\n";
    return base64(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovemark::update;
  if (sodium_init() < 0) return 0;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string encoded = base64(data, size);
  (void)decode_base64(raw);
  (void)parse_public_key(raw);
  (void)parse_public_key(encoded);
  (void)parse_signature(raw);
  (void)parse_signature(encoded);
  const uint8_t package[] = {'M', 'Z'};
  (void)verify(package, encoded, fuzz_key());
  return 0;
}
