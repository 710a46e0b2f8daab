// Compiled-in asset tables, made at build time by shell/tools/embed_assets from a folder
// (the CMake function tovemark_embed_assets): each file brotli-compressed, keyed by its
// path below the folder with a leading "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovemark {

struct Asset {
  std::string_view key;  // "/index.html"
  const uint8_t* data;   // brotli-compressed bytes
  size_t size;           // compressed size
  size_t uncompressed_size;
};

class AssetTable {
 public:
  // `assets` must be sorted by key (the generator writes them so).
  constexpr explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}

  // Exact match of `key`; nothing for any other text.
  const Asset* find(std::string_view key) const;
  std::span<const Asset> entries() const { return assets_; }
  // The decompressed bytes of `key`, or nothing when absent or corrupt.
  std::optional<std::string> decompressed(std::string_view key) const;

 private:
  std::span<const Asset> assets_;
};

// Brotli-decompresses `data` into at most `expected_size` bytes; nothing when corrupt.
std::optional<std::string> brotli_decompress(const uint8_t* data, size_t size,
                                             size_t expected_size);

// The page assets (made from dist/), defined in generated code linked into the
// executable and the tests.
const AssetTable& page_assets();

}  // namespace tovemark
