/*
 * Checks how both page transports turn into an InvokeRequest and how answers travel back. Scheme
 * requests are built by post() from good_headers(), with without() and with() changing one header
 * at a time, and go through parse_ipc_request. Posted messages go through parse_posted_message,
 * and once through its two readers side by side. The other tests cover the scheme's responses and
 * the callback scripts. Header failures are compared as whole texts, so rewording one in the
 * parser means changing it here too.
 */
#include "bridge/ipc_request.h"

#include <gtest/gtest.h>

#include <tuple>

#include "bridge/page_json.h"
#include "bridge/protocol.h"

namespace tovemark::bridge {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {protocol::kInvokeKeyHeader, "key"},
          {"Origin", "app://localhost"},
          {protocol::kCallbackHeader, "12"},
          {protocol::kErrorHeader, "13"}};
}

// The path is percent-encoded: %3A is ":" and %7C is "|", so the command reads "plugin:app|name".
// The body is copied byte by byte, which keeps NUL and non-UTF-8 bytes intact.
SchemeRequest post(Headers headers, std::string body = "{}") {
  return {"POST", "ipc://localhost/plugin%3Aapp%7Cname", std::move(headers),
          Bytes(body.begin(), body.end())};
}

// Names are compared exactly, case included, so pass the spelling used in good_headers(); another
// spelling removes nothing.
Headers without(std::string_view name) {
  Headers h = good_headers();
  std::erase_if(h, [&](auto& p) { return p.first == name; });
  return h;
}

// The old entry is removed first, so the name never appears twice; the new one goes to the end of
// the list, not to its former place.
Headers with(std::string_view name, std::string value) {
  Headers h = without(name);
  h.emplace_back(std::string(name), std::move(value));
  return h;
}

TEST(IpcRequest, ParsesAWellFormedCall) {
  auto parsed = parse_ipc_request(post(good_headers(), R"({"a":1})"));
  // The streamed std::get runs only when the assertion has failed, that is, when the variant does
  // hold the error text.
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed)) << std::get<std::string>(parsed);
  auto& call = std::get<InvokeRequest>(parsed);
  EXPECT_EQ(call.command, "plugin:app|name");
  EXPECT_EQ(call.callback, 12u);
  EXPECT_EQ(call.error, 13u);
  // On this transport the call's url is taken from the Origin header; posted messages get theirs
  // from the caller.
  EXPECT_EQ(call.url, "app://localhost");
  EXPECT_EQ(call.invoke_key, "key");
  EXPECT_EQ(std::get<Json>(call.body), Json({{"a", 1}}));
}

// Each request carries one bad or missing header. The ids are 32-bit: 4294967296 is 2^32, one past
// the largest id, and gives the same text as a value with letters in it. A byte such as 0x80 gives
// a different text, because the value is then not readable as a string at all.
TEST(IpcRequest, FailsWithTheTextOfTheFirstProblem) {
  const std::string cb = protocol::kCallbackHeader, err = protocol::kErrorHeader,
                    key = protocol::kInvokeKeyHeader;
  struct Case {
    const char* name;
    SchemeRequest request;
    std::string error;
  } cases[] = {
      {"no callback header", post(without(cb)), "missing " + cb + " header"},
      {"callback not a number", post(with(cb, "12a")), cb + " header must be a numeric string"},
      {"callback above u32", post(with(cb, "4294967296")), cb + " header must be a numeric string"},
      {"callback not text", post(with(cb, "1\x80")), cb + " header value must be a string"},
      {"error id negative", post(with(err, "-1")), err + " header must be a numeric string"},
      {"no error header", post(without(err)), "missing " + err + " header"},
      {"no invoke key", post(without(key)), "missing " + key + " header"},
      {"no origin", post(without("Origin")), "missing Origin header"},
      {"origin not a URL", post(with("Origin", "null")), "Origin header is not a valid URL"},
      {"content type not a media type", post(with("Content-Type", "json")), "unknown content type"},
      {"content type not supported", post(with("Content-Type", "text/html")),
       "content type text/html is not implemented"},
      // The content type is checked before the headers that follow it.
      {"order", post(with("Content-Type", "bogus"), ""), "unknown content type"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ipc_request(c.request);
    // Must be an ASSERT: std::get on the next line would throw if the request had been parsed into
    // a call.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.name;
    EXPECT_EQ(std::get<std::string>(parsed), c.error) << c.name;
  }
}

TEST(IpcRequest, ReadsTheBodyByItsContentType) {
  // An empty JSON body counts as an empty object, not as a syntax error.
  auto empty_json = parse_ipc_request(post(good_headers(), ""));
  EXPECT_EQ(std::get<Json>(std::get<InvokeRequest>(empty_json).body), Json::object());

  // The media type is matched without regard to case, and parameters such as the charset are
  // ignored.
  auto with_charset =
      parse_ipc_request(post(with("Content-Type", "Application/JSON; charset=utf-8"), "[1]"));
  EXPECT_EQ(std::get<Json>(std::get<InvokeRequest>(with_charset).body), Json::array({1}));

  // The length is given because the text starts with a NUL byte; without it the string would be
  // empty. The three bytes are neither valid UTF-8 nor JSON, so they come through only if nobody
  // tries to read them.
  std::string raw("\x00\xFF{", 3);
  auto bytes = parse_ipc_request(post(with("Content-Type", "application/octet-stream"), raw));
  EXPECT_EQ(std::get<Bytes>(std::get<InvokeRequest>(bytes).body), Bytes(raw.begin(), raw.end()));

  // No Content-Type at all means raw bytes.
  auto untyped = parse_ipc_request(post(without("Content-Type"), "{}"));
  // The body "{}" would also be valid JSON, so holding Bytes shows that the missing header decided
  // it.
  EXPECT_TRUE(std::holds_alternative<Bytes>(std::get<InvokeRequest>(untyped).body));

  auto broken = parse_ipc_request(post(good_headers(), "{"));
  ASSERT_TRUE(std::holds_alternative<std::string>(broken));
  // Only a fragment is checked, since the rest of the text is the JSON library's own.
  EXPECT_NE(std::get<std::string>(broken).find("parse error"), std::string::npos);
}

TEST(IpcRequest, DecodesTheCommandLossily) {
  SchemeRequest r = post(good_headers());
  // The byte 0xFF is never valid in UTF-8, so it becomes U+FFFD, written EF BF BD, instead of
  // failing the call. The query "?x" and the fragment "#y" do not become part of the command.
  r.uri = "ipc://localhost/show_main_window%FF?x#y";
  auto parsed = parse_ipc_request(r);
  EXPECT_EQ(std::get<InvokeRequest>(parsed).command, "show_main_window\xEF\xBF\xBD");
}

TEST(IpcResponse, StatusCodesAndHeaders) {
  // An error answer is a 400 whose body is still JSON, so the text boom arrives in quotes; an
  // answer without a value is the JSON text null, not an empty body.
  struct Case {
    const char* name;
    SchemeResponse response;
    int status;
    std::string type;  // empty: no Content-Type
    std::string body;
  } cases[] = {
      {"json", ipc_answer_response(Answer::ok(Json{{"a", 1}})), 200, "application/json",
       R"({"a":1})"},
      {"null", ipc_answer_response(Answer::ok()), 200, "application/json", "null"},
      {"bytes", ipc_answer_response(Answer::raw({1, 2})), 200, "application/octet-stream",
       "\x01\x02"},
      {"error", ipc_answer_response(Answer::error("boom")), 400, "application/json", "\"boom\""},
      {"text", ipc_text_response(405, "only POST and OPTIONS are allowed"), 405, "text/plain",
       "only POST and OPTIONS are allowed"},
      {"options", ipc_options_response(), 200, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.status, c.status) << c.name;
    // A null pointer means the header is absent, which is what the OPTIONS answer is expected to
    // give.
    const std::string* type = c.response.header("Content-Type");
    if (c.type.empty())
      EXPECT_EQ(type, nullptr) << c.name;
    else
      EXPECT_EQ(type ? *type : "", c.type) << c.name;
    EXPECT_EQ(text(c.response.body), c.body) << c.name;
    // Asserted first because the next line dereferences the pointer.
    ASSERT_TRUE(c.response.header("Access-Control-Allow-Origin")) << c.name;
    EXPECT_EQ(*c.response.header("Access-Control-Allow-Origin"), "*") << c.name;
  }
  // The calls carry headers of their own, which a browser sends across origins only after the
  // preflight answer has allowed them.
  EXPECT_EQ(*ipc_options_response().header("Access-Control-Allow-Headers"), "*");
}

TEST(PostedMessage, ReadsTheRecord) {
  // The record has options, an unknown member and trailing blanks, so it is not in the bridge's
  // own form and tests the full reader behind parse_posted_message. The key member's name is
  // spliced in from the protocol constants.
  std::string msg =
      std::string(R"({"cmd":"plugin:app|name","callback":1,"error":2,"payload":{"x":true},)") +
      "\"" + protocol::kInvokeKeyMember + R"(":"k","options":{"headers":{"A":"b"}},"other":1}  )" +
      "\n";
  auto parsed = parse_posted_message(msg, "app://localhost/settings");
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed)) << std::get<std::string>(parsed);
  auto& call = std::get<InvokeRequest>(parsed);
  EXPECT_EQ(call.command, "plugin:app|name");
  EXPECT_EQ(call.callback, 1u);
  EXPECT_EQ(call.error, 2u);
  EXPECT_EQ(call.invoke_key, "k");
  // The page's url is kept whole, path included.
  EXPECT_EQ(call.url, "app://localhost/settings");
  EXPECT_EQ(call.headers, (Headers{{"A", "b"}}));
}

TEST(PostedMessage, RefusesBrokenRecords) {
  const std::string key = std::string("\"") + protocol::kInvokeKeyMember + "\":\"k\"";
  // KEY stands for a valid key member and is filled in below, so each record fails for its own
  // defect and not for a missing key. In the record with options the defect is a header value that
  // is a number; the last one is valid JSON but no object.
  const char* cases[] = {
      R"({"cmd":"x","callback":1,"error":2,"payload":{}})",               // no key
      R"({"callback":1,"error":2,"payload":{},KEY})",                     // no cmd
      R"({"cmd":"x","callback":-1,"error":2,"payload":{},KEY})",          // bad id
      R"({"cmd":"x","callback":1,"error":4294967296,"payload":{},KEY})",  // above u32
      R"({"cmd":"x","callback":1,"error":2,KEY})",                        // no payload
      R"({"cmd":"x","callback":1,"error":2,"payload":{},KEY} x)",         // trailing text
      R"({"cmd":"x","callback":1,"error":2,"payload":{},KEY,"options":{"headers":{"a":1}}})",
      R"([1,2])",
  };
  for (std::string c : cases) {
    // The first record has no KEY and is used as it stands.
    if (auto at = c.find("KEY"); at != std::string::npos) c.replace(at, 3, key);
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_posted_message(c, "app://localhost/")))
        << c;
  }
}

// The quick reader of the bridge's own form reads what the full reader reads, and leaves
// every other form to it.
TEST(PostedMessage, BridgeFormReadsAsTheFullReaderDoes) {
  const std::string key = std::string(",\"") + protocol::kInvokeKeyMember + "\":";
  // Joins the parts unescaped, so a part can smuggle in more than its value: the payload
  // {},"extra":1 adds a member to the record. With the defaults the result is
  // {head,"payload":...,key member:"k"}, without blanks.
  auto message = [&](const std::string& head, const std::string& payload,
                     const std::string& key_value = "\"k\"") {
    return "{" + head + ",\"payload\":" + payload + key + key_value + "}";
  };
  // The ids sit at both ends of the 32-bit range, 0 and 2^32 - 1.
  const std::string ids = R"("cmd":"plugin:test|ping","callback":0,"error":4294967295)";
  // deep(2) is [[]]. With the limit at 128, deep(127) inside the record reaches level 128 and is
  // read, while deep(128) reaches 129.
  auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    std::string text;
    bool bridge_form;
  };
  // Blanks and escapes are fine inside the payload; in the command, the key or between members
  // they take the text out of the bridge form.
  const Case cases[] = {
      {message(ids, "{}"), true},
      {message(ids, R"({"a":[1,2.5,"\u00e9x\"y"],"b":null,"c":{"d":false}})"), true},
      {message(ids, R"( "text" )"), true},
      {message(ids, "12"), true},
      {message(ids, R"({"__invokeKey":"inner"})"), true},
      {message(ids, deep(int(kMaxPageJsonDepth) - 1)), true},
      // The record is one level: a payload one deeper is too deep for both.
      {message(ids, deep(int(kMaxPageJsonDepth))), false},
      {message(ids, "{}", "\"k\"" + key + "\"second\""), false},  // the last key wins
      {message(ids, R"({},"extra":1)"), false},
      {message(ids, "{"), false},
      {message(ids, "\xEF\xBB\xBF{}"), false},
      {message(ids, "{}", R"("k\u0041")"), false},
      {message(ids, "{}", "\"k\xFF\""), false},
      {message(ids, "{}") + " ", false},
      {message(R"("cmd":"a\"b","callback":1,"error":2)", "{}"), false},
      {message(R"("cmd":"a\u00e9","callback":1,"error":2)", "{}"), false},
      {message(R"("cmd":"x","callback":01,"error":2)", "{}"), false},
      {message(R"("cmd":"x","callback":1.0,"error":2)", "{}"), false},
      {message(R"("cmd":"x","callback":1,"error":4294967296)", "{}"), false},
      {message(R"("cmd":"x","callback":1,"error":2,"options":{"headers":{"A":"b"}})", "{}"), false},
      {message(R"("cmd":"x", "callback":1,"error":2)", "{}"), false},
      {message(R"("cmd":"x","callback":1,"error":2,"cmd":"y")", "{}"), false},
      {"\xEF\xBB\xBF" + message(ids, "{}"), false},
  };
  for (const auto& c : cases) {
    auto quick = read_bridge_form_message(c.text, "app://localhost/");
    auto full = read_posted_record(c.text, "app://localhost/");
    // Checked on its own because a text the quick reader wrongly declined would still be read
    // correctly by the full one, and nothing else would show it.
    EXPECT_EQ(quick.has_value(), c.bridge_form) << c.text;
    // A declined text may be readable, like the one with a trailing blank, or broken, like the one
    // that is too deep, so the full reader's result is not compared.
    if (!quick) continue;
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(full)) << c.text;
    const auto& a = *quick;
    const auto& b = std::get<InvokeRequest>(full);
    // Compares the fields by reference. A field added to InvokeRequest has to be added to both
    // lists, or a difference in it goes unnoticed.
    EXPECT_EQ(std::tie(a.command, a.callback, a.error, a.url, a.body, a.headers, a.invoke_key),
              std::tie(b.command, b.callback, b.error, b.url, b.body, b.headers, b.invoke_key))
        << c.text;
  }
}

TEST(CallbackScript, CallsThePageFunctionOrWarns) {
  // The closing tag is there to show that the JSON goes into the script unchanged.
  auto scripts = callback_scripts(7, Json{{"a", "</script>"}});
  ASSERT_TRUE(scripts);
  // A member path called with one JSON argument, the form the web view runs uncompiled.
  EXPECT_EQ(scripts->call, R"(__TOVEMARK_BRIDGE__.answer([7,{"a":"</script>"}]))");
  EXPECT_NE(scripts->fallback.find("window[\"_7\"]"), std::string::npos);
  EXPECT_NE(scripts->fallback.find(R"(f({"a":"</script>"}))"), std::string::npos);
  EXPECT_NE(scripts->fallback.find("console.warn"), std::string::npos);
  // The byte 0xFF is not UTF-8, so the value has no JSON text and no script is made.
  EXPECT_EQ(callback_scripts(7, Json(std::string("\xFF"))), std::nullopt);
}

}  // namespace
}  // namespace tovemark::bridge
