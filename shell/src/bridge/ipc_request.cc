/*
 * Turns what a page sends into an InvokeRequest, and answers into responses or scripts. A scheme
 * request goes through parse_ipc_head and then parse_ipc_body; a posted text goes first to
 * read_bridge_form_message, which knows one exact layout, and then to read_posted_record if that
 * layout does not fit. Requests that cannot be read come back as an error text in place of the
 * call. The invoke key is only extracted here, not compared. Answers leave as a SchemeResponse
 * with a CORS header or as the two scripts of callback_scripts.
 */
#include "bridge/ipc_request.h"

#include <charconv>

#include "bridge/page_json.h"
#include "bridge/protocol.h"
#include "bridge/url.h"
#include "platform/text.h"

namespace tovemark::bridge {

namespace {

// Visible ASCII, blanks and tabs: what a header value may hold as text.
bool is_header_text(const std::string& value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c >= 0x7f) return false;
  return true;
}

std::string trim(std::string_view s) { return std::string(platform::trim(s, " \t")); }

// The "type/subtype" essence in lower case, or nothing when the text is not a media type.
std::optional<std::string> media_type_essence(const std::string& value) {
  std::string_view v = value;
  // Parameters are cut off at the first ";", so "Application/JSON; charset=utf-8" gives
  // "application/json".
  std::string_view head = v.substr(0, v.find(';'));
  std::string essence = trim(head);
  size_t slash = essence.find('/');
  if (slash == std::string::npos) return std::nullopt;
  if (!platform::is_token(std::string_view(essence).substr(0, slash)) ||
      !platform::is_token(std::string_view(essence).substr(slash + 1)))
    return std::nullopt;
  return platform::ascii_lower(essence);
}

std::optional<std::uint32_t> parse_u32(const std::string& text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  // The whole text must be digits: "12x" stops before the x, and 4294967296 is reported in ec as
  // out of range. Leading zeros pass here ("007" is 7), unlike in plain_u32.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A failure is told by a non-empty error. An empty value proves nothing, since a header may be
// present and empty.
struct HeaderResult {
  std::string value;
  std::string error;
};

HeaderResult text_header(const Headers& headers, const std::string& name, const char* invalid) {
  const std::string* v = find_header(headers, name);
  if (!v) return {"", "missing " + name + " header"};
  if (!is_header_text(*v)) return {"", invalid};
  return {*v, ""};
}

std::variant<std::uint32_t, std::string> callback_header(const Headers& headers,
                                                         const std::string& name) {
  const std::string* v = find_header(headers, name);
  // The alternative held tells the outcome: a number is the id, a string is the error text.
  if (!v) return "missing " + name + " header";
  if (!is_header_text(*v)) return name + " header value must be a string";
  auto n = parse_u32(*v);
  if (!n) return name + " header must be a numeric string";
  return *n;
}

SchemeResponse with_cors(SchemeResponse r) {
  // The response builders below all end here; without this header a browser keeps the answer from
  // a page of another origin.
  r.headers.insert(r.headers.begin(), {"Access-Control-Allow-Origin", "*"});
  return r;
}

}  // namespace

std::variant<IpcHead, std::string> parse_ipc_head(const SchemeRequest& request) {
  auto head = parse_ipc_head_only(request.uri, request.headers);
  // The headers are copied only once the head is accepted. A caller of parse_ipc_head_only gets a
  // call whose headers are empty.
  if (auto* parsed = std::get_if<IpcHead>(&head)) parsed->call.headers = request.headers;
  return head;
}

std::variant<IpcHead, std::string> parse_ipc_head_only(std::string_view uri,
                                                       const Headers& headers) {
  // The checks run in a fixed order and the first failure is the one reported: a request with
  // neither key nor Origin gets the key's error.
  IpcHead head;
  InvokeRequest& call = head.call;
  // 1. Command: the path without its leading "/", percent-decoded.
  auto url = parse_url(uri);
  // A URI that does not parse yields an empty command, not an error. The slash goes before
  // decoding, so a path "/plugin%3Aapp%7Cname" becomes "plugin:app|name".
  std::string path = url ? url->path : std::string();
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  call.command = percent_decode_lossy(path);

  // 2. Content type.
  head.content_type = kRawBodyType;
  // A missing or non-text header leaves the raw type in place; only a readable value that is no
  // media type is an error.
  if (const std::string* ct = find_header(headers, "Content-Type"); ct && is_header_text(*ct)) {
    auto essence = media_type_essence(*ct);
    if (!essence) return std::string("unknown content type");
    head.content_type = *essence;
  }

  // 3. Invoke key.
  const std::string key_header = protocol::kInvokeKeyHeader;
  // The temporary string behind c_str() lives to the end of this statement, and text_header copies
  // the text, so no pointer outlives it.
  auto key =
      text_header(headers, key_header, (key_header + " header value must be a string").c_str());
  if (!key.error.empty()) return key.error;
  call.invoke_key = key.value;

  // 4. Origin.
  const std::string* origin = find_header(headers, "Origin");
  if (!origin) return std::string("missing Origin header");
  if (!is_header_text(*origin)) return std::string("Origin header value must be a string");
  // Parsing is only a test here; the call keeps the header's own text as its URL.
  if (!parse_url(*origin)) return std::string("Origin header is not a valid URL");
  call.url = *origin;

  // 5, 6. Callback ids.
  auto cb = callback_header(headers, protocol::kCallbackHeader);
  if (auto* e = std::get_if<std::string>(&cb)) return *e;
  call.callback = std::get<std::uint32_t>(cb);
  auto err = callback_header(headers, protocol::kErrorHeader);
  if (auto* e = std::get_if<std::string>(&err)) return *e;
  call.error = std::get<std::uint32_t>(err);
  // A well-formed but unsupported type such as text/plain is refused last, so errors in the other
  // headers are reported ahead of it.
  if (!head.raw_body() && head.content_type != "application/json")
    return "content type " + head.content_type + " is not implemented";
  return head;
}

std::optional<std::string> parse_ipc_body(const std::string& content_type, Bytes body,
                                          InvokeRequest& call) {
  // Any type but the raw one is read as JSON, so content_type has to be one that the head parser
  // accepted.
  if (content_type == kRawBodyType) {
    call.body = std::move(body);
    return std::nullopt;
  }
  // An empty body would not parse as JSON; it stands for a call without arguments and becomes {}.
  if (body.empty()) {
    call.body = Json::object();
    return std::nullopt;
  }
  auto value =
      read_page_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (auto* error = std::get_if<std::string>(&value)) return std::move(*error);
  call.body = std::move(std::get<Json>(value));
  return std::nullopt;
}

std::variant<InvokeRequest, std::string> parse_ipc_request(const SchemeRequest& request) {
  auto head = parse_ipc_head(request);
  // The body is not looked at until the head is accepted.
  if (auto* error = std::get_if<std::string>(&head)) return std::move(*error);
  auto& call = std::get<IpcHead>(head);
  if (auto error = parse_ipc_body(call.content_type, request.body, call.call)) return *error;
  return std::move(call.call);
}

SchemeResponse ipc_text_response(int status, std::string_view text) {
  SchemeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body.assign(text.begin(), text.end());
  return with_cors(std::move(r));
}

SchemeResponse ipc_options_response() {
  SchemeResponse r;
  r.status = 200;
  r.headers = {{"Access-Control-Allow-Headers", "*"}};
  return with_cors(std::move(r));
}

SchemeResponse ipc_answer_response(Answer answer) {
  SchemeResponse r;
  // Bytes go out as they are with status 200; the error status belongs to the JSON branch.
  if (answer.kind == Answer::Kind::kBytes) {
    r.status = 200;
    r.headers = {{"Content-Type", std::string(kRawBodyType)}};
    r.body = std::move(answer.bytes);
    return with_cors(std::move(r));
  }
  std::string text;
  // Writing JSON can throw, for instance on a string that is not UTF-8. The exception's text is
  // then sent as a JSON string with status 400, so the page still gets an answer.
  try {
    text = answer.written();
    r.status = answer.is_error() ? 400 : 200;
  } catch (const Json::exception& e) {
    text = Json(std::string(e.what())).dump();
    r.status = 400;
  }
  r.headers = {{"Content-Type", "application/json"}};
  r.body.assign(text.begin(), text.end());
  return with_cors(std::move(r));
}

namespace {

// A JSON string of visible ASCII without escapes, at the start of `text`; its content, and
// `text` moved past it.
std::optional<std::string_view> plain_string(std::string_view& text) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      std::string_view content = text.substr(1, i - 1);
      text.remove_prefix(i + 1);
      return content;
    }
    // An escape or a byte outside visible ASCII gives up, so the content can be used without
    // unescaping. text is moved only on success.
    if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  }
  return std::nullopt;
}

// A u32 written in plain decimal digits (no sign, no leading zero), at the start of `text`.
std::optional<std::uint32_t> plain_u32(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  // At most ten digits keep the sum far below the 64-bit limit, so the range test after the loop
  // is exact: 4294967296 has ten digits and is refused there.
  if (n == 0 || n > 10 || (n > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + std::uint64_t(text[i] - '0');
  if (value > 0xFFFFFFFFu) return std::nullopt;
  text.remove_prefix(n);
  return static_cast<std::uint32_t>(value);
}

// Moves text on only when the literal matches, so calls can be chained with each one starting
// where the last ended.
bool take(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

}  // namespace

// Accepts just the members cmd, callback, error, payload and the key, in that order and without
// blanks between them. Nothing returned is not an error: it leaves the text to read_posted_record.
std::optional<InvokeRequest> read_bridge_form_message(std::string_view text,
                                                      const std::string& page_url) {
  static const std::string key_part = std::string(",\"") + protocol::kInvokeKeyMember + "\":\"";
  InvokeRequest call;
  if (!take(text, "{\"cmd\":")) return std::nullopt;
  auto cmd = plain_string(text);
  if (!cmd || !take(text, ",\"callback\":")) return std::nullopt;
  auto callback = plain_u32(text);
  if (!callback || !take(text, ",\"error\":")) return std::nullopt;
  auto error = plain_u32(text);
  // A call with options is read by the full reader.
  if (!error || !take(text, ",\"payload\":")) return std::nullopt;
  // The key's member ends the text; the payload is everything before it.
  size_t at = text.rfind(key_part);
  // rfind takes the last match, so the same characters earlier in the payload stay part of the
  // payload.
  if (at == std::string_view::npos || !text.ends_with("\"}")) return std::nullopt;
  // key_part ends with the value's opening quote; the - 1 keeps that quote, which plain_string
  // needs to see first.
  std::string_view key_text = text.substr(at + key_part.size() - 1);  // from the key's quote
  std::string_view payload = text.substr(0, at);
  auto key = plain_string(key_text);
  // Only the closing brace may be left; a member after the key sends the text to the full reader.
  if (!key || key_text != "}") return std::nullopt;
  // A byte order mark is skipped only at the start of a whole text.
  if (payload.empty() || static_cast<unsigned char>(payload[0]) == 0xEF) return std::nullopt;
  // The payload sits one level down in the record.
  auto value = read_page_json(payload, kMaxPageJsonDepth - 1);
  auto* json = std::get_if<Json>(&value);
  // The reason is dropped here, as the full reader goes over the same text and words the error.
  if (!json) return std::nullopt;
  call.command.assign(*cmd);
  call.callback = *callback;
  call.error = *error;
  call.invoke_key.assign(*key);
  call.body = std::move(*json);
  call.url = page_url;
  return call;
}

std::variant<InvokeRequest, std::string> parse_posted_message(std::string_view text,
                                                              const std::string& page_url) {
  // A text accepted here never reaches the full reader, so both must give the same call for it; a
  // change to the fields of one has to be made in the other.
  if (auto call = read_bridge_form_message(text, page_url)) return std::move(*call);
  return read_posted_record(text, page_url);
}

std::variant<InvokeRequest, std::string> read_posted_record(std::string_view text,
                                                            const std::string& page_url) {
  auto read = read_page_json(text);
  if (auto* error = std::get_if<std::string>(&read)) return std::move(*error);
  Json& record = std::get<Json>(read);
  if (!record.is_object())
    return "invalid type: " + std::string(record.type_name()) + ", expected a message record";
  // Gives a pointer into record, null when the member is absent. The payload is moved out through
  // such a pointer at the end, so record must stay unchanged until then.
  auto field = [&](const char* name) -> Json* {
    auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
  };
  InvokeRequest call;
  const Json* cmd = field("cmd");
  if (!cmd) return std::string("missing field `cmd`");
  if (!cmd->is_string()) return std::string("invalid type for field `cmd`, expected a string");
  call.command = cmd->get<std::string>();
  for (auto [name, target] :
       {std::pair{"callback", &call.callback}, std::pair{"error", &call.error}}) {
    const Json* v = field(name);
    if (!v) return "missing field `" + std::string(name) + "`";
    // Negative numbers and fractions, 1.0 included, are not unsigned integers; the range test
    // keeps 4294967296 from being narrowed to 0.
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFFu)
      return "invalid value for field `" + std::string(name) + "`, expected u32";
    *target = static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  Json* payload = field("payload");
  if (!payload) return std::string("missing field `payload`");
  const Json* key = field(protocol::kInvokeKeyMember);
  if (!key) return "missing field `" + std::string(protocol::kInvokeKeyMember) + "`";
  if (!key->is_string())
    return "invalid type for field `" + std::string(protocol::kInvokeKeyMember) +
           "`, expected a string";
  call.invoke_key = key->get<std::string>();
  // options and its headers may each be absent or null; any other value that is not a map is an
  // error. Other members of options are ignored.
  if (const Json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object())
      return std::string("invalid type for field `options`, expected a map");
    if (auto h = options->find("headers"); h != options->end() && !h->is_null()) {
      if (!h->is_object()) return std::string("invalid type for field `headers`, expected a map");
      for (auto it = h->begin(); it != h->end(); ++it) {
        if (!it->is_string())
          return "invalid type for header `" + it.key() + "`, expected a string";
        call.headers.emplace_back(it.key(), it->get<std::string>());
      }
    }
  }
  call.body = std::move(*payload);
  call.url = page_url;
  return call;
}

std::string js_string(std::string_view value) {
  // The result includes its quotes and can be pasted into a script as an expression. Invalid UTF-8
  // becomes U+FFFD instead of throwing.
  return Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> answer_json(const Json& value) {
  try {
    // dump throws on strings that are not UTF-8; callers get nothing instead and build no script.
    return value.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string answer_call_script(std::uint32_t id, const std::string& json) {
  std::string out;
  out.reserve(40 + json.size());
  // The answer function gets one array: id 7 with {"a":1} is passed as ([7,{"a":1}]). json is
  // pasted in unescaped, so it must already be JSON text.
  out.append(protocol::kBridgeObject).append(".").append(protocol::kAnswerFunction).append("([");
  out.append(std::to_string(id)).append(",").append(json).append("])");
  return out;
}

std::string answer_fallback_script(std::uint32_t id, const std::string& json) {
  const std::string n = std::to_string(id);
  // Returns at once when the page's answer function exists, so running both scripts answers a call
  // once. Without that function it calls window["_7"] for id 7 directly, or warns if that is gone.
  return std::string("(function(){var b=window[\"") + protocol::kBridgeObject +
         "\"];if(b&&typeof b." + protocol::kAnswerFunction +
         "===\"function\")return;var f=window[\"_" + n + "\"];if(typeof f===\"function\"){f(" +
         json + ")}else{console.warn(\"Callback id " + n +
         " was not found in the window; the page was probably reloaded while an "
         "asynchronous operation was running.\")}})();" +
         protocol::kScriptEnd;
}

std::optional<CallbackScripts> callback_scripts(std::uint32_t id, const Json& value) {
  // The value is written once and both scripts carry the same text; if it cannot be written there
  // is neither.
  auto json = answer_json(value);
  if (!json) return std::nullopt;
  return CallbackScripts{answer_call_script(id, *json), answer_fallback_script(id, *json)};
}

std::string console_error_script(std::string_view text) {
  return "console.error(" + js_string(text) + ");" + protocol::kScriptEnd;
}

}  // namespace tovemark::bridge
