/*
 * Answers requests for the built-in page from a table of brotli-compressed entries.
 * serve_app_request takes the path out of the URL, and resolve_asset tries a short list of keys
 * until one is found and decompresses. The content type is then judged from the plain bytes first
 * and the name second, except for SVG. No state is kept between requests; the table is reached
 * only through the lookup function passed in.
 */
#include "bridge/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "bridge/protocol.h"
#include "bridge/url.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tovemark::bridge {

namespace {

bool starts_with_ci(std::span<const std::uint8_t> data, std::string_view prefix) {
  return platform::istarts_with(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), prefix);
}

// The pattern's characters are cast to unsigned before comparing. Where char is signed, "\x89"
// would otherwise be -119 and never equal the byte 137.
bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Recognises the content of common formats; empty when nothing matches.
std::string sniff(const Bytes& bytes) {
  std::span<const std::uint8_t> d(bytes);
  struct Magic {
    std::string_view bytes;
    const char* type;
  };
  // The first match wins. Patterns containing zero bytes need an explicit length, because a
  // string_view made from a plain literal stops at the first zero; the icon pattern would become
  // empty and match everything. The ELF pattern is split in two so that the "E" is not read as
  // another hex digit of the escape.
  static const Magic kMagic[] = {
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"BM", "image/bmp"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"%PDF-", "application/pdf"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/gzip"},
      {"7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
      {"OTTO", "font/otf"},
      {"ID3", "audio/mpeg"},
      {"OggS", "audio/ogg"},
      {"fLaC", "audio/x-flac"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"MZ", "application/x-msdownload"},
      {"\x7F"
       "ELF",
       "application/x-executable"},
      {"#!", "text/x-shellscript"},
  };
  for (const auto& m : kMagic)
    if (starts_with(d, m.bytes)) return m.type;
  // A RIFF file has its tag, a 4-byte size and then the kind at offset 8, so 12 bytes must be
  // present before the kind is cut out. An unlisted kind falls through to the checks below.
  if (d.size() >= 12 && starts_with(d, "RIFF")) {
    auto kind = d.subspan(8, 4);
    if (starts_with(kind, "WEBP")) return "image/webp";
    if (starts_with(kind, "WAVE")) return "audio/wav";
    if (starts_with(kind, "AVI ")) return "video/x-msvideo";
  }
  // The "ftyp" mark follows a 4-byte box size, hence the offset of 4.
  if (d.size() >= 12 && starts_with(d.subspan(4), "ftyp")) return "video/mp4";
  // Text formats, after leading white space.
  size_t i = 0;
  while (i < d.size() &&
         (d[i] == ' ' || d[i] == '\t' || d[i] == '\n' || d[i] == '\r' || d[i] == '\f'))
    ++i;
  auto rest = d.subspan(i);
  if (starts_with(rest, "<?xml")) return "text/xml";
  static const char* kHtml[] = {"<!DOCTYPE HTML",
                                "<HTML",
                                "<HEAD",
                                "<SCRIPT",
                                "<IFRAME",
                                "<H1",
                                "<DIV",
                                "<FONT",
                                "<TABLE",
                                "<A",
                                "<STYLE",
                                "<TITLE",
                                "<B",
                                "<BODY",
                                "<BR",
                                "<P",
                                "<!--"};
  for (const char* tag : kHtml) {
    std::string_view t(tag);
    // The tag must be followed by a space or ">", so "<A" does not match "<ABBR>". The size check
    // comes first because the character after the tag is read next.
    if (starts_with_ci(rest, t) && rest.size() > t.size() &&
        (rest[t.size()] == ' ' || rest[t.size()] == '>'))
      return "text/html";
  }
  return "";
}

// Without a dot the whole name is taken as the extension. The comparison is case-sensitive, and an
// unknown extension counts as HTML, which suits page paths such as "settings".
std::string type_of_name(std::string_view p) {
  size_t dot = p.rfind('.');
  std::string ext(dot == std::string_view::npos ? p : p.substr(dot + 1));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (auto [e, type] : kTypes)
    if (ext == e) return type;
  return "text/html";
}

}  // namespace

std::string asset_key(std::string_view p) {
  std::string key;
  size_t start = 0;
  // The bound is inclusive so that the last segment is handled like the others; start then becomes
  // size + 1 and ends the loop. "a//./b\c" becomes "/a/b/c", and an empty path becomes "/".
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view segment = p.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> compressed, size_t plain_size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  Bytes out;
  // The known size only sets the initial capacity; the output still grows if the data turns out to
  // be longer.
  out.reserve(std::max(plain_size, compressed.size()));
  std::uint8_t in_buffer[4096];
  std::uint8_t out_buffer[4096];
  size_t offset = 0;
  size_t available_in = 0;
  const std::uint8_t* next_in = in_buffer;
  // Starting as if the decoder had asked for input makes the first pass load the first block.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // The buffer is refilled only on request. When the decoder stops because its output is full,
    // the unread input and its position must stay as they are for the next call.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // The result still says that more input is needed, so the check after the loop returns
      // nothing. Empty input ends here too.
      if (offset == compressed.size()) break;  // truncated
      size_t n = std::min(sizeof in_buffer, compressed.size() - offset);
      std::copy_n(compressed.data() + offset, n, in_buffer);
      offset += n;
      available_in = n;
      next_in = in_buffer;
    }
    size_t available_out = sizeof out_buffer;
    std::uint8_t* next_out = out_buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // next_out has moved past the bytes written in this round, so just those are appended.
    out.insert(out.end(), out_buffer, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream are corrupt data too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || offset != compressed.size())
    return std::nullopt;
  return out;
}

std::string content_type_for(const Bytes& bytes, std::string_view p) {
  // SVG goes by name because its content would mislead: a file starting with "<?xml" would be
  // sniffed as text/xml.
  if (p.ends_with(".svg")) return type_of_name(p);
  std::string sniffed = sniff(bytes);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  return type_of_name(p);
}

std::variant<ServedAsset, std::string> resolve_asset(const AssetLookup& table,
                                                     std::string_view path) {
  std::string trimmed(path);
  // One trailing slash is cut before decoding, so an encoded slash at the end is kept. "/" becomes
  // empty and leads to index.html.
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string p = percent_decode_lossy(trimmed);
  if (p.empty())
    p = "index.html";
  else
    p.erase(0, 1);

  // For "/about/" the candidates are "about", "about.html", "about/index.html" and "index.html".
  // The last one means that an unknown path gets the start page, and the error is returned only
  // when that cannot be served either.
  const std::string candidates[] = {p, p + ".html", p + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = asset_key(candidate);
    auto packed = table(key);
    if (!packed) continue;
    auto bytes = brotli_decode(packed->bytes, packed->plain_size);
    // An entry that does not decompress is treated like a missing one, and the next candidate is
    // tried.
    if (!bytes) continue;
    ServedAsset served;
    // The test is on the key that was found, not on the requested name, which may lack the
    // extension: "about" can be served from "/about.html".
    if (key.ends_with(".html")) {
      std::string text = platform::utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      bytes->assign(text.begin(), text.end());
    }
    // This has to come before the move below, since it reads the bytes. It gets the requested
    // name, so for a fallback page the sniffed content decides first.
    served.content_type = content_type_for(*bytes, p);
    served.bytes = std::move(*bytes);
    return served;
  }
  return "asset not found: " + p;
}

SchemeResponse serve_app_request(const AssetLookup& table, const SchemeRequest& request) {
  std::string path;
  // A URL that does not parse, or has another scheme, another host or a port, leaves the path
  // empty, which resolve_asset treats as a request for index.html.
  if (auto url = parse_url(request.uri); url && url->scheme == protocol::kAppScheme &&
                                         url->host == protocol::kAppHost && url->port.empty())
    path = url->path;
  SchemeResponse r;
  auto resolved = resolve_asset(table, path);
  if (auto* error = std::get_if<std::string>(&resolved)) {
    r.status = 400;
    r.headers = {{"Content-Type", "text/plain"},
                 {"Access-Control-Allow-Origin", protocol::kAppOrigin}};
    r.body.assign(error->begin(), error->end());
    return r;
  }
  // This is a reference into resolved, so the body can be moved out instead of copied.
  auto& served = std::get<ServedAsset>(resolved);
  r.status = 200;
  r.headers = {{"Access-Control-Allow-Origin", protocol::kAppOrigin},
               {"Content-Type", served.content_type}};
  if (served.csp_header) r.headers.emplace_back("Content-Security-Policy", *served.csp_header);
  r.body = std::move(served.bytes);
  return r;
}

}  // namespace tovemark::bridge
