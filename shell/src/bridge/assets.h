// Serving the compiled-in page: request URL to table key, fallbacks, brotli decoding, content
// type and headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/ipc_request.h"

namespace tovemark::bridge {

// A table entry: its compressed bytes and the size they decompress to (0: not known).
struct PackedAsset {
  std::span<const std::uint8_t> bytes;
  size_t plain_size = 0;
};

// The entry of a key, or nothing when the key is not in the table.
using AssetLookup = std::function<std::optional<PackedAsset>(std::string_view key)>;

struct ServedAsset {
  Bytes bytes;
  std::string content_type;
  std::optional<std::string> csp_header;
};

// Table key of P: "/" and "\" separate segments; empty and "." segments go, ".." stays.
std::string asset_key(std::string_view p);
// Decompresses brotli data into a buffer made for `plain_size` bytes when that is known;
// nothing when the data is corrupt or truncated.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> compressed, size_t plain_size = 0);
// Content type from the bytes, then from the name P.
std::string content_type_for(const Bytes& bytes, std::string_view p);

// Resolves the path part of a request URL (percent-encoded, query and fragment already cut);
// the error is the text of the "not found" answer.
std::variant<ServedAsset, std::string> resolve_asset(const AssetLookup& table,
                                                     std::string_view path);

// Answers one request of the app scheme (method, headers and body are ignored).
SchemeResponse serve_app_request(const AssetLookup& table, const SchemeRequest& request);

}  // namespace tovemark::bridge
