/*
 * Carries a page's HTTP call through commands joined by resource ids. The fetch command checks the
 * configuration and the URL scope, then parks a prepared request, or the finished answer of a data
 * URL, in the webview's resource table. The send takes that request out once, answers the head
 * with the id of a new response entry, and reads on into a BodyRead, where the read command meets
 * it. A cancel token shared by a request's entries stops a send that is still waiting for its
 * head. Faults travel as exceptions: ArgError for a malformed configuration, Failure for the rest.
 * The scope patterns and the data URL decoder at the end are plain functions that fetch calls.
 */
#include "services/http_service.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "bridge/args.h"
#include "bridge/url.h"
#include "core/app.h"
#include "core/resources.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "services/http_client.h"
#include "services/http_url.h"
#include "services/reason_phrase.h"

namespace tovemark::services {

using platform::ascii_lower;
using platform::is_token;
using platform::wildcard_match;

namespace {

namespace http = services::http;
using bridge::ArgError;
using OrderedJson = nlohmann::ordered_json;

// Thrown where the page should get the bare text, such as "invalid HTTP method", without the
// "invalid args" prefix that arg_fail puts before its reasons.
struct Failure : std::runtime_error {
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

// Rust's wording of a UTF-8 error, which the page has always seen.
std::optional<std::string> utf8_error(std::string_view s) {
  // The loop steps by whole sequences, so the index reported is where the bad sequence starts. For
  // "caf" followed by byte 0xE9 and "!", three steps of one byte pass and the error names index 3.
  for (size_t i = 0; i < s.size();) {
    auto step = platform::utf8_step(s, i);
    // Tested before the invalid case, because a value that ends in the middle of a sequence has
    // its own wording without a length.
    if (step.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    if (!step.valid)
      return "invalid utf-8 sequence of " + std::to_string(step.length) + " bytes from index " +
             std::to_string(i);
    i += step.length;
  }
  return std::nullopt;
}

// --- resources -----------------------------------------------------------------------------

struct AbortSender : Resource {
  // The page's end of the cancel pair. A cancel takes this entry out of the table before it fires
  // the token, so a second cancel of the same request finds nothing and fails.
  std::shared_ptr<http::CancelToken> token;
};
// The send's end of the pair. Its presence in the table marks a request not yet sent; the send
// takes it out, which makes a second send of the same id fail.
struct AbortRecveiver : Resource {
  std::shared_ptr<http::CancelToken> token;
};

// Holds either a request or a ready answer. The entry stays in the table after a successful send,
// emptied, so a late cancel can still find its sender id.
struct FetchRequest : Resource {
  // Held while a send takes the receiver and moves the contents out, so two sends of one id cannot
  // both get the request.
  std::mutex lock;
  std::optional<http::Request> request;  // taken by the send
  std::optional<http::Response> ready;   // a data URL's answer
  std::shared_ptr<http::CancelToken> token;
  uint32_t sender = 0, receiver = 0;
};

Answer body_answer(Result<std::vector<uint8_t>> body) {
  return body ? Answer::raw(std::move(*body)) : Answer::error(body.error());
}

// The body of a response in hand. The send's worker reads it on as soon as the head is in,
// while the page gets the head; the read command answers with it once both are there.
class BodyRead {
 public:
  // The worker's end: the whole body, or why it could not be read.
  void finish(Result<std::vector<uint8_t>> body) { meet(std::move(body), std::nullopt); }
  // The read command's end: answers now when the body is in, else when it comes.
  void claim(Responder to) { meet(std::nullopt, std::move(to)); }
  // Stops the read under way (the entry was closed unread).
  const std::shared_ptr<http::CancelToken>& stop() const { return stop_; }

 private:
  // Whichever end comes second answers the read.
  void meet(std::optional<Result<std::vector<uint8_t>>> body, std::optional<Responder> to) {
    // The worker and the read command may arrive in either order, and the lock makes one of them
    // the second. If the body comes first it is stored and meet returns; the later claim then
    // finds both halves and answers. In the other order the responder waits and finish answers it.
    std::unique_lock g(lock_);
    if (body) body_.emplace(std::move(*body));
    if (to) waiting_.emplace(std::move(*to));
    if (!body_ || !waiting_) return;
    Responder answer = std::move(*waiting_);
    auto got = std::move(*body_);
    // Moving out of an optional leaves it engaged, so both are reset; otherwise a later call would
    // find two used halves and answer again.
    waiting_.reset();
    body_.reset();
    // Released before answering, so that whatever respond sets off does not run under this lock.
    g.unlock();
    answer.respond(body_answer(std::move(got)));
  }

  std::mutex lock_;
  // Empty means the worker has not finished. A Result that holds an error counts as finished and
  // is what the read gets.
  std::optional<Result<std::vector<uint8_t>>> body_;
  std::optional<Responder> waiting_;
  // Separate from the request's token, so cancelling the request after its head has come leaves
  // the body read alone.
  std::shared_ptr<http::CancelToken> stop_ = std::make_shared<http::CancelToken>();
};

// One of the two members is set: read for a network response, ready for a data URL.
struct FetchResponse : Resource {
  std::shared_ptr<BodyRead> read;
  std::optional<std::vector<uint8_t>> ready;  // a data URL's body
  // Closing the entry stops the download through the read's own token. The read command removes
  // the entry with take instead, and a body it waits for goes on arriving. A data URL's response
  // has no read to stop.
  void close() override {
    if (read) read->stop()->cancel();
  }
};

// Header names that are left out when the page sets them. Entries must be lower case, because
// dropped compares them with a lowered name.
const char* const kDropped[] = {"accept-charset",
                                "accept-encoding",
                                "access-control-request-headers",
                                "access-control-request-method",
                                "connection",
                                "content-length",
                                "cookie",
                                "date",
                                "dnt",
                                "expect",
                                "host",
                                "origin",
                                "referer",
                                "set-cookie",
                                "te",
                                "trailer",
                                "transfer-encoding",
                                "upgrade",
                                "via"};

// Letter case does not matter: "SEC-Fetch-Mode" is lowered to "sec-fetch-mode" and goes by its
// prefix, "Cookie" by the list.
bool dropped(std::string_view name) {
  std::string n = ascii_lower(name);
  if (n.starts_with("proxy-") || n.starts_with("sec-")) return true;
  return std::any_of(std::begin(kDropped), std::end(kDropped),
                     [&](const char* d) { return n == d; });
}

// Keeps what outlives a single call: the app, the cookie store and the user agent text. init must
// run before the first command, because table goes through app_. The state of a single request
// lives in the resource table instead.
class HttpService final : public Service {
 public:
  HttpService() : Service("http") {
    add_command("fetch", Mode::kAsync, [this](Invoke& inv) {
      auto config = bridge::arg<Json>(inv, "clientConfig");
      std::vector<Json> allow, deny;
      scope_entries(inv, allow, deny);
      Answer out;
      // The shared pointer returned by table lives until the end of this full expression, so the
      // table stays alive for the whole call.
      fetch(inv, config, allow, deny, *table(inv), out);
      return out;
    });
    add_command("fetch_send", Mode::kAsync, [this](Invoke& inv) {
      auto rid = bridge::arg<uint32_t>(inv, "rid");
      // The responder is passed along because send answers the head itself and then keeps its
      // worker busy with the body.
      return send(rid, *table(inv), inv.responder);
    });
    // Runs no network work itself: it takes what the send's worker has read, or leaves its
    // answer to that worker.
    add_command("fetch_read_body", Mode::kSync, [this](Invoke& inv) {
      auto rid = bridge::arg<uint32_t>(inv, "rid");
      return read_body(rid, *table(inv), inv.responder);
    });
    // Sets a token and does no network work, so it can be answered while the send it stops still
    // occupies a worker.
    add_command("fetch_cancel", Mode::kSync, [this](Invoke& inv) {
      Answer out;
      cancel(inv, *table(inv), out);
      return out;
    });
  }

  Status init(App& app, const Json&) override {
    app_ = &app;
    cookies_ = std::make_shared<http::CookieStore>();
    user_agent_ = "tovemark-http/" + app.context().config.version;
    return Status::ok();
  }

 private:
  // Ids are looked up in the table of the webview that made the call.
  std::shared_ptr<ResourceTable> table(const Invoke& inv) const {
    return app_->bridge().resources(inv.webview);
  }

  // Flattens the scopes of the command's access entries into one allow and one deny list, so a
  // deny from one entry also applies to URLs allowed by another.
  static void scope_entries(const Invoke& inv, std::vector<Json>& allow, std::vector<Json>& deny) {
    for (const Json& entry : inv.access_list()) {
      // Needed before the lookups below: operator[] on a const Json requires the key to exist.
      if (!entry.contains("scope")) continue;
      for (const auto& v : entry["scope"].value("allow", Json::array())) allow.push_back(v);
      for (const auto& v : entry["scope"].value("deny", Json::array())) deny.push_back(v);
    }
  }

  // Being noreturn, it lets callers go on to use a pointer or iterator they have just tested.
  [[noreturn]] static void arg_fail(const Invoke& inv, const std::string& why) {
    throw ArgError(bridge::invalid_args_text("clientConfig", inv.command, why));
  }

  // Accepts a bare URL string or an object with url and optional basicAuth and noProxy, where null
  // counts as absent. It returns a rule or throws, which is why fetch uses the result without
  // testing it.
  static std::optional<http::ProxyRule> proxy_rule(const Invoke& inv, const Json& v,
                                                   http::ProxyRule::Scheme scheme) {
    const char* kNoVariant = "data did not match any variant of untagged enum UrlOrConfig";
    http::ProxyRule rule;
    rule.applies_to = scheme;
    if (v.is_string()) {
      rule.url = v.get<std::string>();
      return rule;
    }
    if (!v.is_object() || !v.contains("url") || !v["url"].is_string()) arg_fail(inv, kNoVariant);
    rule.url = v["url"].get<std::string>();
    if (auto it = v.find("basicAuth"); it != v.end() && !it->is_null()) {
      if (!it->is_object() || !it->contains("username") || !it->contains("password") ||
          !(*it)["username"].is_string() || !(*it)["password"].is_string())
        arg_fail(inv, kNoVariant);
      rule.basic_auth =
          std::pair{(*it)["username"].get<std::string>(), (*it)["password"].get<std::string>()};
    }
    if (auto it = v.find("noProxy"); it != v.end() && !it->is_null()) {
      if (!it->is_string()) arg_fail(inv, kNoVariant);
      rule.no_proxy = it->get<std::string>();
    }
    return rule;
  }

  // Checks run from the shape of the arguments to the scheme, the scope, the proxies and the
  // header names. The table is touched last, so a refused configuration leaves no entries behind.
  // A data URL leaves early, before the scope is built, since it is answered from its own text.
  void fetch(const Invoke& inv, const Json& config, const std::vector<Json>& allow,
             const std::vector<Json>& deny, ResourceTable& table, Answer& responder) {
    if (!config.is_object())
      arg_fail(inv,
               "invalid type: " + bridge::describe_json(config) + ", expected struct ClientConfig");
    // A missing key and a null both give nullptr, while a wrong type throws. The pointer refers
    // into config and is valid as long as config is.
    auto field = [&](const char* key, auto check, const char* expected) -> const Json* {
      auto it = config.find(key);
      if (it == config.end() || it->is_null()) return nullptr;
      if (!check(*it))
        arg_fail(inv, "invalid type: " + bridge::describe_json(*it) + ", expected " + expected);
      return &*it;
    };
    auto is_string = [](const Json& j) { return j.is_string(); };
    // A Json number may be stored as signed even when it is not negative, so both kinds pass. A
    // fraction such as 1.5 is refused.
    auto is_uint = [](const Json& j) {
      return j.is_number_unsigned() || (j.is_number_integer() && j.get<int64_t>() >= 0);
    };
    const Json* method = field("method", is_string, "a string");
    const Json* url = field("url", is_string, "a string");
    if (!method) arg_fail(inv, "missing field `method`");
    if (!url) arg_fail(inv, "missing field `url`");
    const Json* headers = field(
        "headers", [](const Json& j) { return j.is_array(); }, "a sequence");
    const Json* data = field(
        "data", [](const Json& j) { return j.is_array(); }, "a sequence");
    const Json* connect = field("connectTimeout", is_uint, "u64");
    const Json* redirects = field("maxRedirections", is_uint, "usize");
    const Json* proxy = field(
        "proxy", [](const Json& j) { return j.is_object(); }, "struct Proxy");

    http::Request req;
    std::string url_text = url->get<std::string>();
    auto colon = url_text.find(':');
    if (colon == std::string::npos || colon == 0) arg_fail(inv, "relative URL without a base");
    std::string scheme = ascii_lower(url_text.substr(0, colon));
    std::vector<std::pair<std::string, std::string>> header_map;
    if (headers) {
      for (const auto& h : *headers) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
          arg_fail(inv,
                   "invalid type: " + bridge::describe_json(h) + ", expected a tuple of size 2");
        std::string name = h[0].get<std::string>();
        // Names are compared as written. A repeated name keeps its first place and takes the later
        // value: x-keep 1 then x-keep 2 leaves a single x-keep 2.
        auto existing = std::find_if(header_map.begin(), header_map.end(),
                                     [&](auto& p) { return p.first == name; });
        if (existing != header_map.end())
          existing->second = h[1].get<std::string>();
        else
          header_map.emplace_back(name, h[1].get<std::string>());
      }
    }
    if (data) {
      std::vector<uint8_t> body;
      body.reserve(data->size());
      for (const auto& b : *data) {
        // An element outside 0 to 255 is refused rather than cut down to a byte: 256 gives
        // "invalid value: 256, expected u8".
        if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255)
          arg_fail(inv, "invalid value: " + b.dump() + ", expected u8");
        body.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
      }
      // An empty array still sets a body, so the content-length rule for a missing body further
      // down does not apply to it.
      req.body = std::move(body);
    }
    if (!is_token(method->get<std::string>())) throw Failure{"invalid HTTP method"};
    req.method = method->get<std::string>();

    // The answer is built here and parked like a request, so the page goes through the same send
    // and read commands as for the network.
    if (scheme == "data") {
      auto decoded = decode_data_url(url_text);
      if (!decoded) throw Failure{decoded.error()};
      http::Response ready;
      ready.status = 200;
      ready.headers = {{"content-type", decoded->mime}};
      ready.url = "data:";
      ready.body = std::move(decoded->body);
      auto entry = add_entries(table, std::nullopt);
      entry.second->ready = std::move(ready);
      responder = Answer::ok(entry.first);
      return;
    }
    if (scheme != "http" && scheme != "https") throw Failure{"scheme " + scheme + " not supported"};
    // The scope is tested on this normalised text and the same text becomes the request's URL, so
    // what was checked is what is sent.
    auto normalized = http::normalize_url(url_text);
    if (!normalized) arg_fail(inv, "empty host");

    auto scope = build_http_scope(allow, deny);
    if (!scope) throw Failure{scope.error()};
    if (!scope->allows(*normalized))
      throw Failure{"url not allowed on the configured scope: " + *normalized};

    // A proxy the page names is a place the page reaches too: it must pass the same scope.
    if (proxy) {
      // The rules are tried and stored in this order, whatever order the page wrote them in.
      for (auto [key, kind] : {std::pair{"all", http::ProxyRule::Scheme::All},
                               std::pair{"http", http::ProxyRule::Scheme::Http},
                               std::pair{"https", http::ProxyRule::Scheme::Https}}) {
        auto it = proxy->find(key);
        if (it == proxy->end() || it->is_null()) continue;
        auto rule = proxy_rule(inv, *it, kind);
        auto proxy_url = http::normalize_proxy_url(rule->url);
        if (!proxy_url) throw Failure{std::string(http::text::kBuilder)};
        std::string shown = http::normalize_url(*proxy_url).value_or(*proxy_url);
        if (!scope->allows(shown))
          throw Failure{"url not allowed on the configured scope: " + shown};
        req.proxies.push_back(std::move(*rule));
      }
    }
    req.url = *normalized;
    // Clamped to what a signed millisecond count can hold; without that, a very large u64 would
    // turn negative in the cast.
    if (connect)
      req.connect_timeout = std::chrono::milliseconds(static_cast<int64_t>(std::min<uint64_t>(
          connect->get<uint64_t>(), uint64_t(std::chrono::milliseconds::max().count()))));
    // Larger values are clamped to the 32-bit maximum instead of wrapping, so 4294967296 does not
    // become 0, which would mean following no redirect.
    req.redirects.limit =
        redirects
            ? static_cast<uint32_t>(std::min<uint64_t>(redirects->get<uint64_t>(), UINT32_MAX))
            : 10;
    // Every hop must pass the same scope.
    auto hop_scope = std::make_shared<HttpScope>(std::move(*scope));
    req.redirects.allow = [hop_scope](const std::string& next) { return hop_scope->allows(next); };
    req.cookies = cookies_;

    bool has_range = false, has_agent = false;
    for (const auto& [name, value] : header_map) {
      // Checked before the drop list, so a malformed name is refused and not silently left out.
      // Values are not checked here; the client refuses a bad one during the send.
      if (!is_token(name)) throw Failure{"invalid HTTP header name"};
      // This is an exact comparison, so "Range" is still sent but does not set the flag.
      if (name == "range") has_range = true;
      if (name == "user-agent") has_agent = true;
      if (dropped(name)) continue;
      req.headers.emplace_back(name, value);
    }
    // The page's own content-length was dropped above, so this cannot make a second one.
    if ((req.method == "POST" || req.method == "PUT") && !req.body)
      req.headers.emplace_back("content-length", "0");
    // Asks for unencoded content, so the byte range counts plain bytes. A page's accept-encoding
    // was dropped above and cannot contradict it.
    if (has_range) req.headers.emplace_back("accept-encoding", "identity");
    if (!has_agent) req.headers.emplace_back("user-agent", user_agent_);

    auto entry = add_entries(table, std::move(req));
    responder = Answer::ok(entry.first);
  }

  // The cancel pair and the request; the request's id first.
  static std::pair<uint32_t, std::shared_ptr<FetchRequest>> add_entries(
      ResourceTable& table, std::optional<http::Request> request) {
    // One token is shared by both abort entries, the request entry and the request itself, so
    // firing it from the cancel command reaches the running transfer.
    auto token = std::make_shared<http::CancelToken>();
    auto sender = std::make_shared<AbortSender>();
    sender->token = token;
    auto receiver = std::make_shared<AbortRecveiver>();
    receiver->token = token;
    auto fr = std::make_shared<FetchRequest>();
    fr->token = token;
    if (request) {
      request->cancel = token;
      fr->request = std::move(request);
    }
    // The abort entries are added first, so their ids are already stored when the request entry
    // gets an id of its own.
    fr->sender = table.add(sender);
    fr->receiver = table.add(receiver);
    return {table.add(fr), fr};
  }

  // Works once for a request id. It answers the head as soon as it is there, then reads the body
  // on the same worker; a data URL follows the same path without a transfer.
  static Answer send(uint32_t rid, ResourceTable& table, const Responder& responder) {
    auto fr = table.get_as<FetchRequest>(rid);
    if (!fr) throw Failure{invalid_rid_text(rid)};
    std::optional<http::Request> request;
    std::optional<http::Response> ready;
    {
      std::lock_guard<std::mutex> g(fr->lock);
      auto receiver = table.get_as<AbortRecveiver>(fr->receiver);
      // Whoever takes the receiver owns the request. A second send of the same id fails here, and
      // its error names the receiver's id.
      if (!receiver || !table.take(fr->receiver)) throw Failure{invalid_rid_text(fr->receiver)};
      request = std::move(fr->request);
      fr->request.reset();
      ready = std::move(fr->ready);
      fr->ready.reset();
    }
    // Covers a cancel that came before the send. The request entry has no further use and is
    // removed, so later calls with this id fail as invalid.
    if (fr->token->cancelled()) {
      table.take(rid);
      throw Failure{std::string(http::text::kCanceled)};
    }
    auto response = std::make_shared<FetchResponse>();
    std::unique_ptr<http::Transfer> transfer;
    http::ResponseHead head;
    if (ready) {
      head.status = ready->status;
      head.headers = ready->headers;
      head.url = ready->url;
      response->ready = std::move(ready->body);
    } else {
      if (!request) throw Failure{invalid_rid_text(fr->receiver)};
      transfer = std::make_unique<http::Transfer>(std::move(*request));
      auto got = transfer->head();
      if (!got) {
        // The head may have failed because of a cancel while it was awaited; in that case the
        // request entry is removed here too.
        if (fr->token->cancelled()) table.take(rid);
        throw Failure{got.error()};
      }
      head = std::move(*got);
      // A cancel stops the send only: the body of a response in hand is still read, unless
      // the page closes the response unread.
      response->read = std::make_shared<BodyRead>();
      // Swaps the request's token for the read's own. This happens before the response id is known
      // to the page, so closing the response can stop the transfer from the first moment.
      transfer->release_cancel(response->read->stop());
    }
    OrderedJson headers = OrderedJson::array();
    // Repeated names are grouped at the place of their first appearance: x-b 1, x-a 2, x-b 3 goes
    // out as x-b 1, x-b 3, x-a 2.
    std::vector<std::string> order;
    for (const auto& h : head.headers)
      if (std::find(order.begin(), order.end(), h.first) == order.end()) order.push_back(h.first);
    for (const auto& name : order) {
      for (const auto& [n, v] : head.headers) {
        if (n != name) continue;
        // A value that is not UTF-8 cannot go into the JSON answer, so it fails the whole send.
        // The response is not in the table yet, and no entry is left over.
        if (auto e = utf8_error(v)) throw Failure{*e};
        headers.push_back(OrderedJson::array({n, v}));
      }
    }
    // The ordered JSON type writes members in the order they are set, so the order of these
    // assignments is part of the answer's text.
    OrderedJson out = OrderedJson::object();
    out["status"] = head.status;
    out["statusText"] = std::string(http::reason_phrase(head.status));
    out["headers"] = std::move(headers);
    out["url"] = head.url;
    // Copied before the response moves into the table. The page may close or read the entry while
    // the worker is still downloading, and this pointer keeps the BodyRead alive until finish.
    std::shared_ptr<BodyRead> read = response->read;
    out["rid"] = table.add(std::move(response));
    if (!transfer) return Answer::ok_in_order(out);
    responder.respond(Answer::ok_in_order(out));
    // The same worker carries on with the body while the page takes the head.
    try {
      // The head is already answered, so a failure here cannot become the send's answer. It is
      // handed to the BodyRead, where a waiting read gets it instead of waiting for ever.
      read->finish(transfer->read_body());
    } catch (const std::exception& e) {
      read->finish(Error{e.what()});
    }
    return Answer::later();
  }

  static Answer read_body(uint32_t rid, ResourceTable& table, const Responder& responder) {
    auto response = table.get_as<FetchResponse>(rid);
    // The type is checked before the entry is taken, so passing a request's id does not remove
    // that request. Taking it makes a body readable once.
    if (!response || !table.take(rid)) throw Failure{invalid_rid_text(rid)};
    if (response->ready) return Answer::raw(std::move(*response->ready));
    response->read->claim(responder);
    return Answer::later();
  }

  static void cancel(const Invoke& inv, ResourceTable& table, Answer& responder) {
    auto rid = bridge::arg<uint32_t>(inv, "rid");
    auto fr = table.get_as<FetchRequest>(rid);
    if (!fr) throw Failure{invalid_rid_text(rid)};
    // take gives nothing after an earlier cancel, and the cast then yields null. The request entry
    // itself stays, so a send after the cancel can report that it was cancelled.
    auto sender = std::dynamic_pointer_cast<AbortSender>(table.take(fr->sender));
    if (!sender) throw Failure{invalid_rid_text(fr->sender)};
    sender->token->cancel();
    responder = Answer::ok(nullptr);
  }

  App* app_ = nullptr;
  std::shared_ptr<http::CookieStore> cookies_;
  std::string user_agent_;
};

// --- data URLs -------------------------------------------------------------------------------

using bridge::percent_decode;

std::string_view trim_ascii(std::string_view s) { return platform::trim(s, " \t\r\n\f\v"); }

// Forgiving base64: whitespace skipped, padding optional.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view in) {
  std::string s;
  for (char c : in)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  // Padding is stripped when it completes a group of four: "aGk=" becomes "aGk". In other places
  // "=" is left in and refused as a bad character or by the length test.
  if (s.size() % 4 == 0 && !s.empty()) {
    if (s.ends_with("=="))
      s.resize(s.size() - 2);
    else if (s.ends_with("="))
      s.resize(s.size() - 1);
  }
  // One character left over holds six bits, too few for a byte.
  if (s.size() % 4 == 1) return std::nullopt;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) return std::nullopt;
    // For "aGk" the values are 26, 6 and 36. After two of them 12 bits are held and the top eight
    // give 104, "h"; after the third the next eight give 105, "i", and the last two bits are
    // dropped. Older bits shift out of the unsigned accumulator, and the mask below hides those
    // that remain.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// The MIME type of a data URL, serialised; the default when it does not parse.
std::string data_mime(std::string_view text) {
  const std::string fallback = "text/plain;charset=US-ASCII";
  std::string t(trim_ascii(text));
  // Parameters without a type belong to text/plain: ";charset=utf-8" becomes
  // "text/plain;charset=utf-8".
  if (t.starts_with(";")) t = "text/plain" + t;
  auto semi = t.find(';');
  std::string essence = ascii_lower(trim_ascii(t.substr(0, semi)));
  auto slash = essence.find('/');
  if (slash == std::string::npos || !is_token(essence.substr(0, slash)) ||
      !is_token(essence.substr(slash + 1)))
    return fallback;
  std::string out = essence;
  std::string_view rest =
      semi == std::string::npos ? std::string_view() : std::string_view(t).substr(semi + 1);
  // Parameters without "=", with an empty value or with a bad name are skipped. "Text/Plain;
  // Charset=UTF-8; x" gives "text/plain;charset=UTF-8": type and names are lowered, values keep
  // their case.
  while (!rest.empty()) {
    auto next = rest.find(';');
    auto param = trim_ascii(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = ascii_lower(param.substr(0, eq));
    std::string value(param.substr(eq + 1));
    if (!is_token(name) || value.empty()) continue;
    bool token_value = is_token(value);
    out += ";" + name + "=" + (token_value ? value : "\"" + value + "\"");
  }
  return out;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  UrlPattern p;
  std::string s(pattern);
  auto sep = s.find("://");
  if (sep == std::string::npos) return Error{"invalid URL pattern: " + s};
  p.scheme_ = ascii_lower(s.substr(0, sep));
  std::string rest = s.substr(sep + 3);
  auto host_end = rest.find_first_of(":/?#");
  p.host_ = ascii_lower(rest.substr(0, host_end));
  rest = host_end == std::string::npos ? "" : rest.substr(host_end);
  if (rest.starts_with(":")) {
    auto end = rest.find_first_of("/?#");
    // For ":8443/ok" the slash is at 5, so four characters from position 1 give "8443".
    p.port_ = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    rest = end == std::string::npos ? "" : rest.substr(end);
  }
  // The hash is cut off before the search, because a "?" after "#" belongs to the hash: "/a?b#c?d"
  // has the search "b" and the hash "c?d".
  auto hash_at = rest.find('#');
  if (hash_at != std::string::npos) {
    p.hash_ = rest.substr(hash_at + 1);
    rest.resize(hash_at);
  }
  auto search_at = rest.find('?');
  if (search_at != std::string::npos) {
    p.search_ = rest.substr(search_at + 1);
    rest.resize(search_at);
  }
  p.path_ = rest;
  // An empty search, hash or path is widened to "*", and so is a bare "/". The port is left as it
  // is, so a pattern without a port does not cover an odd one.
  if (p.search_.empty()) p.search_ = "*";
  if (p.hash_.empty()) p.hash_ = "*";
  if (p.path_.empty() || p.path_ == "/") p.path_ = "*";
  if (p.host_.empty()) return Error{"invalid URL pattern: " + s};
  return p;
}

bool UrlPattern::matches(std::string_view url) const {
  auto u = http::url_parts(url);
  // A URL that cannot be split matches no pattern, so no allow entry can let it through.
  if (!u) return false;
  return wildcard_match(scheme_, u->scheme) && wildcard_match(host_, u->host) &&
         wildcard_match(port_, u->port) && wildcard_match(path_, u->path) &&
         wildcard_match(search_, u->search) && wildcard_match(hash_, u->hash);
}

bool HttpScope::allows(std::string_view url) const {
  // Deny is tried first and wins over a matching allow. With an empty allow list nothing passes.
  for (const auto& d : deny)
    if (d.matches(url)) return false;
  for (const auto& a : allow)
    if (a.matches(url)) return true;
  return false;
}

// One bad entry fails the whole scope. Skipping it instead would widen the scope whenever the bad
// entry is a deny.
Result<HttpScope> build_http_scope(const std::vector<Json>& allow, const std::vector<Json>& deny) {
  HttpScope scope;
  auto add = [](const Json& e, std::vector<UrlPattern>& out) -> Status {
    const Json* text = e.is_string()                                                  ? &e
                       : (e.is_object() && e.contains("url") && e["url"].is_string()) ? &e["url"]
                                                                                      : nullptr;
    if (!text)
      return Status::fail("data did not match any variant of untagged enum HttpScopeEntry");
    auto p = UrlPattern::compile(text->get<std::string>());
    if (!p) return Status::fail(p.error());
    out.push_back(std::move(*p));
    return Status::ok();
  };
  for (const auto& e : allow)
    if (auto s = add(e, scope.allow); !s) return Error{s.error()};
  for (const auto& e : deny)
    if (auto s = add(e, scope.deny); !s) return Error{s.error()};
  return scope;
}

Result<DataUrl> decode_data_url(std::string_view url) {
  if (!platform::istarts_with(url, "data:")) return Error{"failed to process data url"};
  std::string_view rest = url.substr(5);
  // The fragment is cut before percent-decoding, so an encoded "%23" stays part of the payload.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // The first comma ends the metadata; later ones belong to the payload.
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return Error{"failed to process data url"};
  std::string meta(trim_ascii(rest.substr(0, comma)));
  std::string_view payload = rest.substr(comma + 1);
  bool base64 = false;
  // ";base64" at the end, any letter case, blanks allowed before it.
  if (auto semi = meta.rfind(';');
      semi != std::string::npos &&
      ascii_lower(trim_ascii(std::string_view(meta).substr(semi + 1))) == "base64") {
    // "text/plain;base64" is cut to "text/plain", so the marker does not show up in the MIME type.
    // A bare ";base64" leaves nothing, and data_mime gives its default.
    base64 = true;
    meta.resize(semi);
  }
  DataUrl out;
  out.mime = data_mime(meta);
  // Runs before the base64 step, because characters such as "=" may arrive as "%3D".
  std::string bytes = percent_decode(payload);
  if (base64) {
    auto decoded = base64_decode(bytes);
    if (!decoded) return Error{"failed to decode data url into bytes"};
    out.body = std::move(*decoded);
  } else {
    out.body.assign(bytes.begin(), bytes.end());
  }
  return out;
}

std::unique_ptr<Service> make_http_service() { return std::make_unique<HttpService>(); }

}  // namespace tovemark::services
