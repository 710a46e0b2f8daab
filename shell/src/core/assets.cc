/*
 * Finds compiled-in page files by exact key and unpacks them on demand. A hit from the binary
 * search passes its bytes and recorded size to the brotli step.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tovemark {

const Asset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  // lower_bound can stop at a neighbour: "/index.htm" may land on "/index.html", so the key is
  // compared again.
  if (it == assets_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::decompressed(std::string_view key) const {
  const Asset* a = find(key);
  if (!a) return std::nullopt;
  return brotli_decompress(a->data, a->size, a->uncompressed_size);
}

std::optional<std::string> brotli_decompress(const uint8_t* data, size_t size,
                                             size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so shorter output is
  // refused too.
  size_t out_size = expected_size;
  if (BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != expected_size)
    return std::nullopt;
  return out;
}

}  // namespace tovemark
