/*
 * Checks the lookup, decoding and typing of packed page assets against small tables built in
 * memory. Each Table holds Brotli-packed bytes by key and hands out a lookup function, which get
 * passes to serve_app_request, so a test sees the status, headers and body a page would get. Other
 * tests call asset_key, brotli_decode and content_type_for directly, which separates a fault in
 * one step from a fault in the whole path.
 */
#include "bridge/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

namespace tovemark::bridge {
namespace {

Bytes compress(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  // The buffer starts at the encoder's upper bound. The call overwrites size with the bytes really
  // written, and the resize below cuts the unused tail, which brotli_decode would otherwise refuse
  // as trailing data.
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

const std::string kIndex =
    "<!DOCTYPE html>\n<html><head><title>Tovemark</title></head><body><div "
    "id=\"root\"></div></body></html>";
const std::string kBundle = "console.log('bundle');";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
// The length is given because the bytes contain NULs: 8 of signature, 4 of chunk length and 4 of
// "IHDR" make 16. Without it the string would end after the eighth byte.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

struct Table {
  std::map<std::string, Bytes> entries;
  std::map<std::string, size_t> plain_sizes;  // the sizes the table knows
  AssetLookup lookup() const {
    // The function captures the table by pointer, so the Table must outlive it. A key missing from
    // plain_sizes still yields an asset, with 0 standing for an unknown size.
    return [this](std::string_view key) -> std::optional<PackedAsset> {
      auto it = entries.find(std::string(key));
      if (it == entries.end()) return std::nullopt;
      auto plain = plain_sizes.find(it->first);
      return PackedAsset{it->second, plain == plain_sizes.end() ? 0 : plain->second};
    };
  }
};

Table page_table() {
  Table t;
  t.entries["/index.html"] = compress(kIndex);
  t.entries["/assets/index-DIXifPG4.js"] = compress(kBundle);
  t.entries["/assets/tovemark-UdufRTmN.svg"] = compress(kSvg);
  t.entries["/assets/icon-Dw7IvfLe.png"] = compress(kPng);
  t.entries["/about.html"] = compress("<p>about</p>");
  t.entries["/docs/index.html"] = compress("<p>docs</p>");
  t.entries["/broken.js"] = Bytes{0x1b, 0xff, 0xff, 0xff, 0x00};
  return t;
}

SchemeResponse get(const Table& t, std::string uri, std::string method = "GET") {
  return serve_app_request(t.lookup(), {method, std::move(uri), {}, {}});
}
std::string body(const SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(AssetKey, FormsKeysFromSegments) {
  struct Case {
    const char* p;
    const char* key;
  } cases[] = {
      {"index.html", "/index.html"},
      {"assets/a.js", "/assets/a.js"},
      {"assets\\a.js", "/assets/a.js"},
      {"assets//./a.js", "/assets/a.js"},
      {"../a", "/../a"},
      {"", "/"},
      {"./", "/"},
  };
  // Backslashes count as separators, and empty and "." segments vanish, so "assets//./a.js"
  // becomes "/assets/a.js". A ".." segment is kept as an ordinary name and climbs nowhere.
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.p), c.key) << c.p;
}

// A path without an entry of its own falls back in steps: "/about" finds "/about.html", "/docs"
// finds "/docs/index.html", and "/settings" ends at "/index.html". Query and fragment are ignored,
// and "%2F" acts as a slash. Another host gets the start page even for a path that exists.
TEST(ServeAppRequest, ResolvesPathsWithFallbacks) {
  Table t = page_table();
  struct Case {
    const char* uri;
    std::string body;
    const char* type;
  } cases[] = {
      {"app://localhost", kIndex, "text/html"},
      {"app://localhost/", kIndex, "text/html"},
      {"app://localhost/assets/index-DIXifPG4.js?v=1#top", kBundle, "text/javascript"},
      {"app://localhost/settings", kIndex, "text/html"},
      {"app://localhost/assets/", kIndex, "text/html"},
      {"app://localhost/assets%2Findex-DIXifPG4.js", kBundle, "text/javascript"},
      {"app://localhost/assets\\index-DIXifPG4.js", kBundle, "text/javascript"},
      {"app://localhost/assets//./index-DIXifPG4.js", kBundle, "text/javascript"},
      {"app://localhost/assets/../assets/index-DIXifPG4.js", kIndex, "text/html"},
      {"app://localhost/about", "<p>about</p>", "text/html"},
      {"app://localhost/docs", "<p>docs</p>", "text/html"},
      {"app://localhost/assets/tovemark-UdufRTmN.svg", kSvg, "image/svg+xml"},
      {"app://localhost/assets/icon-Dw7IvfLe.png", kPng, "image/png"},
      {"app://other/assets/index-DIXifPG4.js", kIndex, "text/html"},
      {"app://localhost/broken.js", kIndex, "text/html"},  // corrupt entry: next candidate
  };
  for (const auto& c : cases) {
    SchemeResponse r = get(t, c.uri);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(body(r), c.body) << c.uri;
    // ASSERT rather than EXPECT, because the next checks index both headers.
    ASSERT_EQ(r.headers.size(), 2u) << c.uri;
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                 "app://localhost"}))
        << c.uri;
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Content-Type", c.type})) << c.uri;
  }
  EXPECT_EQ(body(get(t, "app://localhost/settings", "POST")), kIndex);
}

// With no "/index.html" to fall back on, the answer is a 400 that names the decoded path without
// its leading slash. It still carries the origin header.
TEST(ServeAppRequest, ATableWithoutTheStartPage) {
  Table t;
  t.entries["/a.js"] = compress(kBundle);
  SchemeResponse r = get(t, "app://localhost/missing%20page");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(body(r), "asset not found: missing page");
  EXPECT_EQ(*r.header("Content-Type"), "text/plain");
  EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "app://localhost");
}

// The byte E9 followed by "<" is no complete UTF-8 sequence, so it is replaced by U+FFFD, which is
// the three bytes EF BF BD.
TEST(ServeAppRequest, HtmlIsMadeValidUtf8) {
  Table t;
  t.entries["/index.html"] = compress("<p>caf\xE9</p>");
  EXPECT_EQ(body(get(t, "app://localhost/")), "<p>caf\xEF\xBF\xBD</p>");
}

TEST(BrotliDecode, RoundTripsLargeDataAndRefusesDamage) {
  std::string big;
  // The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int. The test below
  // counts to 300000, where it would not, and so uses size_t.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  Bytes packed = compress(big);
  auto plain = brotli_decode(packed);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), big);
  Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
  EXPECT_EQ(brotli_decode(truncated), std::nullopt);
  Bytes trailing = packed;
  trailing.push_back(0);
  EXPECT_EQ(brotli_decode(trailing), std::nullopt);
}

// A served file is decoded into one buffer of its own size when the table knows it, and the
// answer's body is that buffer; a size that is wrong or unknown only costs a reallocation.
TEST(BrotliDecode, DecodesIntoABufferOfThePlainSize) {
  std::string big;
  for (size_t i = 0; i < 300000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  Table t;
  t.entries["/assets/big.js"] = compress(big);
  // The sizes tried are exact, unknown, too small and twice too large. The body must be the same
  // for each; only the exact one also promises a capacity without slack.
  for (size_t known : {big.size(), size_t(0), size_t(1000), big.size() * 2}) {
    SCOPED_TRACE(known);
    t.plain_sizes["/assets/big.js"] = known;
    SchemeResponse r = get(t, "app://localhost/assets/big.js");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 300000
    // characters.
    EXPECT_TRUE(body(r) == big);
    if (known == big.size()) {
      EXPECT_EQ(r.body.capacity(), big.size());
    }
  }
  auto plain = brotli_decode(t.entries["/assets/big.js"], big.size());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->capacity(), big.size());
}

// Recognised content wins over the name: HTML in "x.js" is text/html and a GIF in "a.js" is
// image/gif. Otherwise the extension decides, and a missing or unknown one gives text/html.
TEST(ContentType, ByContentThenName) {
  struct Case {
    std::string bytes;
    const char* p;
    const char* type;
  } cases[] = {
      {"  <html><body>", "x.js", "text/html"},
      {"<svg/>", "a.svg", "image/svg+xml"},
      {kPng, "icon.bin", "image/png"},
      {"body{}", "a.css", "text/css"},
      {"{}", "a.json", "application/json"},
      {"plain", "notes.txt", "text/plain"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "noextension", "text/html"},
      {"x", "a.weird", "text/html"},
      {"GIF89a...", "a.js", "image/gif"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_type_for(Bytes(c.bytes.begin(), c.bytes.end()), c.p), c.type) << c.p;
}

}  // namespace
}  // namespace tovemark::bridge
