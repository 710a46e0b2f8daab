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

// Compressed bytes of a table entry, or nothing when the key is not in the table.
using AssetLookup =
    std::function<std::optional<std::span<const std::uint8_t>>(std::string_view key)>;

struct ServedAsset {
  Bytes bytes;
  std::string content_type;
  std::optional<std::string> csp_header;
};

// Table key of P: "/" and "\" separate segments; empty and "." segments go, ".." stays.
std::string asset_key(std::string_view p);
// Decompresses brotli data; nothing when it is corrupt or truncated.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> compressed);
// Content type from the bytes, then from the name P.
std::string content_type_for(const Bytes& bytes, std::string_view p);

// Resolves the path part of a request URL (percent-encoded, query and fragment already cut);
// the error is the text of the "not found" answer.
std::variant<ServedAsset, std::string> resolve_asset(const AssetLookup& table,
                                                     std::string_view path);

// Answers one request of the app scheme (method, headers and body are ignored).
SchemeResponse serve_app_request(const AssetLookup& table, const SchemeRequest& request);

}  // namespace tovemark::bridge
