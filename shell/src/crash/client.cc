/*
 * Turns error and crash events into redacted JSON envelopes and queues them on a transport.
 * create() resolves the settings and builds the transport or leaves it null, and with a null one
 * the capture, flush and close calls return without sending. capture_event() takes the caller's
 * scope or a copy of the current one, lets prepare() complete the event, then appends the
 * attachments. mutex_ guards the scope, the secrets and the closed flag; it is not recursive, so
 * methods that lock it must be called with it free.
 */
#include "crash/client.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "crash/redact.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "services/proxy_rules.h"

namespace tovemark::crash {

namespace {

constexpr const char* kIntegrations[] = {"attach-stacktrace", "debug-images", "contexts", "panic",
                                         "process-stacktrace"};

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string hex_address(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A 32-digit id from the page's, or nothing when it is absent, nil or malformed.
std::optional<std::string> usable_event_id(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string id;
  for (char c : v.get_ref<const std::string&>()) {
    // Dashes are dropped wherever they stand, so the hyphenated and the bare form of an id give
    // the same 32 digits.
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    id += platform::ascii_lower(c);
  }
  if (id.size() != 32 || id == std::string(32, '0')) return std::nullopt;
  return id;
}

Json sdk_info() {
  Json integrations = Json::array();
  for (const char* name : kIntegrations) integrations.push_back(name);
  return {{"name", kClientName},
          {"version", kClientVersion},
          {"integrations", integrations},
          {"packages", Json::array({{{"name", std::string("tovemark:") + kClientName},
                                     {"version", kClientVersion}}})}};
}

Json default_contexts() {
  Json contexts = Json::object();
  auto os = platform::os_version();
  Json o = {{"type", "os"}, {"name", os.name.empty() ? "unknown" : os.name}};
  if (!os.version.empty()) o["version"] = os.version;
  contexts["os"] = o;
#if defined(__clang__)
  contexts["runtime"] = {{"type", "runtime"},
                         {"name", "clang"},
                         {"version", __clang_version__},
                         {"channel", "stable"}};
#elif defined(__GNUC__)
  contexts["runtime"] = {
      {"type", "runtime"}, {"name", "gcc"}, {"version", __VERSION__}, {"channel", "stable"}};
#endif
  contexts["device"] = {{"type", "device"}, {"arch", "x86_64"}};
  return contexts;
}

// Collected once, at the first event that needs it.
const Json& debug_images() {
  static const Json images = [] {
    Json list = Json::array();
    for (const auto& m : platform::loaded_modules()) {
      Json image = {{"type", "elf"},
                    {"code_file", m.path},
                    {"image_addr", hex_address(m.base)},
                    {"image_size", m.size}};
      if (!m.build_id.empty()) {
        image["code_id"] = hex(m.build_id.data(), m.build_id.size());
        // Zero-filled, so a build id shorter than 16 bytes still gives a full debug id, padded
        // with zeros.
        uint8_t g[16] = {};
        for (size_t i = 0; i < 16 && i < m.build_id.size(); ++i) g[i] = m.build_id[i];
        // The debug id is the build id's first 16 bytes read as a little-endian GUID.
        uint8_t d[16] = {g[3], g[2], g[1],  g[0],  g[5],  g[4],  g[7],  g[6],
                         g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]};
        // The first three groups come out byte-swapped: build id bytes 00 01 02 up to 0f give
        // 03020100-0504-0706-0809-0a0b0c0d0e0f.
        std::string h = hex(d, 16);
        image["debug_id"] = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
                            h.substr(16, 4) + "-" + h.substr(20);
      }
      list.push_back(std::move(image));
    }
    return list;
  }();
  return images;
}

// Copies only the top-level keys that `into` lacks, so earlier sources win and nested objects are
// not merged. A key with a null value counts as present. A target that is no object, such as the
// null that operator[] creates, is first replaced with an empty one.
void merge_missing(Json& into, const Json& from) {
  if (!into.is_object()) into = Json::object();
  for (auto it = from.begin(); it != from.end(); ++it)
    if (!into.contains(it.key())) into[it.key()] = *it;
}

void default_diag(const std::string& text) {
  std::string line = "[sentry] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::mutex hub_mutex;
std::shared_ptr<Client> hub_client;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string new_uuid_hex() {
  uint8_t b[16];
  platform::random_bytes(b);
  // The high four bits of byte 6 become 4, the version, and the top two bits of byte 8 become 10,
  // the variant. A random 0xAB in byte 6 turns into 0x4B, so the 13th digit is always 4.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  return hex(b, 16);
}

std::optional<std::string> proxy_from_environment(const std::string& scheme,
                                                  const Diagnostic& diag) {
  auto proxy = services::http::upload_proxy_from_env(scheme, services::http::process_env);
  if (!proxy) {
    if (diag) diag("invalid proxy: " + proxy.error());
    return std::nullopt;
  }
  return *proxy;
}

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
  std::shared_ptr<Client> c(new Client());
  c->diag_ = options.diag ? std::move(options.diag) : Diagnostic(default_diag);
  c->release_ = std::move(options.release);
  c->environment_ = std::move(options.environment);
  if (c->environment_.empty()) {
    const char* env = std::getenv("SENTRY_ENVIRONMENT");
    // An unset, empty or non-UTF-8 variable falls back to "production"; the value ends up in the
    // event's JSON, which must be UTF-8.
    c->environment_ = env && *env && platform::utf8_valid(env) ? env : "production";
  }
  c->server_name_ = options.server_name.empty() ? platform::host_name() : options.server_name;
  // Still a usable client: it keeps its scope and secrets, but capture_event returns an empty id
  // because transport_ stays null.
  if (options.dsn.empty() || !options.post) {
    c->diag("initialized disabled sentry client due to disabled or invalid DSN");
    return c;
  }
  auto dsn = parse_dsn(options.dsn);
  if (!dsn) return Error{dsn.error()};
  std::string client_id = std::string(kClientName) + "/" + kClientVersion;
  auto proxy = proxy_from_environment(dsn->scheme, c->diag_);
  // The proxy is looked up once and captured, so later changes to the environment don't affect
  // this client. The request arrives const, so a copy carries the proxy.
  HttpPost post = [post = std::move(options.post), proxy](const PostRequest& request) {
    PostRequest r = request;
    r.proxy = proxy;
    return post(r);
  };
  c->transport_ = std::make_unique<Transport>(dsn->envelope_url(), dsn->auth_header(client_id),
                                              std::move(post), c->diag_);
  c->diag("enabled sentry client for DSN " + dsn->redacted());
  return c;
}

Client::~Client() = default;

void Client::diag(const std::string& text) const { diag_(text); }

// Builds the event by precedence: its own fields, then the scope, then the defaults. Redaction
// comes last so that it also covers what the scope and the defaults added. Takes mutex_ near the
// end, so the caller must not hold it.
Json Client::prepare(Json event, const Scope& scope) {
  if (!event.is_object()) event = Json::object();
  auto id = usable_event_id(event.value("event_id", Json()));
  event["event_id"] = id ? *id : new_uuid_hex();
  if (!event.contains("timestamp")) event["timestamp"] = now_seconds();
  if (!event.contains("sdk") || event["sdk"].is_null()) event["sdk"] = sdk_info();

  // The scope: breadcrumbs after the event's own, the last 100 kept.
  Json crumbs = Json::array();
  if (auto it = event.find("breadcrumbs"); it != event.end()) {
    const Json& own = it->is_object() ? it->value("values", Json::array()) : *it;
    if (own.is_array())
      for (const auto& b : own) crumbs.push_back(b);
  }
  for (const auto& b : scope.breadcrumbs) crumbs.push_back(b);
  // The oldest go first: 30 of the event's own and 100 from the scope make 130, so the first 30,
  // here the event's own, are erased.
  if (crumbs.size() > kMaxBreadcrumbs)
    crumbs.erase(crumbs.begin(), crumbs.begin() + (crumbs.size() - kMaxBreadcrumbs));
  if (crumbs.empty())
    event.erase("breadcrumbs");
  else
    event["breadcrumbs"] = {{"values", crumbs}};
  for (const char* key : {"tags", "extra", "user"}) {
    const Json& from = key[0] == 't' ? scope.tags : key[0] == 'e' ? scope.extra : scope.user;
    if (from.empty()) continue;
    Json& into = event[key];
    merge_missing(into, from);
  }
  merge_missing(event["contexts"], scope.contexts);

  // Integrations: contexts, then debug images.
  static const Json contexts = default_contexts();
  merge_missing(event["contexts"], contexts);
  Json& meta = event["debug_meta"];
  if (!meta.is_object()) meta = Json::object();
  if (!meta.contains("images") && !meta.contains("sdk_info")) meta["images"] = debug_images();

  if (!event.contains("release")) event["release"] = release_;
  if (!event.contains("environment")) event["environment"] = environment_;
  if (!event.contains("server_name") && !server_name_.empty()) event["server_name"] = server_name_;
  if (!event.contains("platform") || event["platform"] == "other") event["platform"] = "native";

  // Copied under the lock so that redaction, which may walk a large event, runs without blocking
  // other threads.
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(mutex_);
    secrets = secrets_;
  }
  return redact(event, secrets);
}

// The event is the first item of the envelope and each attachment follows as its own. The id is
// empty when the transport is absent or refuses the envelope.
std::string Client::capture_event(Json event, const Scope* scope) {
  if (!transport_) return {};
  Scope current;
  if (!scope) {
    current = this->scope();
    scope = &current;
  }
  Json prepared = prepare(std::move(event), *scope);
  Envelope envelope;
  envelope.event_id = prepared["event_id"].get<std::string>();
  EnvelopeItem item;
  item.kind = ItemKind::kEvent;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw
  // and lose the report.
  item.payload = prepared.dump(-1, ' ', false, Json::error_handler_t::replace);
  envelope.items.push_back(std::move(item));
  for (const auto& a : scope->attachments) {
    EnvelopeItem att;
    att.kind = ItemKind::kAttachment;
    att.payload = a.bytes;
    att.filename = a.filename;
    att.attachment_type = a.type;
    att.content_type = a.content_type.value_or("application/octet-stream");
    envelope.items.push_back(std::move(att));
  }
  if (!transport_->send(std::move(envelope))) return {};
  return prepared["event_id"].get<std::string>();
}

std::string Client::capture_fatal(const std::string& message) {
  Json frames = Json::array();
  auto stack = platform::current_stack(64);
  // Innermost last, as the protocol orders frames.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    frames.push_back({{"instruction_addr", hex_address(*it)}});
  Json exception = {{"type", "panic"},
                    {"value", message.empty() ? "Box<dyn Any>" : message},
                    {"mechanism", {{"type", "panic"}, {"handled", false}}}};
  if (!frames.empty()) exception["stacktrace"] = {{"frames", frames}};
  Json event = {{"level", "fatal"}, {"exception", {{"values", Json::array({exception})}}}};
  return capture_event(std::move(event));
}

void Client::add_breadcrumb(Json breadcrumb) {
  if (!breadcrumb.is_object()) return;
  // The time has to be taken here, since prepare() adds a timestamp to the event but not to its
  // breadcrumbs.
  if (!breadcrumb.contains("timestamp")) breadcrumb["timestamp"] = now_seconds();
  std::lock_guard lock(mutex_);
  // Known secrets are blanked before storing; prepare() redacts again, which covers a secret added
  // later.
  scope_.breadcrumbs.push_back(redact(breadcrumb, secrets_));
  while (scope_.breadcrumbs.size() > kMaxBreadcrumbs) scope_.breadcrumbs.pop_front();
}

void Client::set_extra(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  scope_.extra[key] = std::move(value);
}

void Client::remove_extra(const std::string& key) {
  std::lock_guard lock(mutex_);
  scope_.extra.erase(key);
}

Scope Client::scope() const {
  std::lock_guard lock(mutex_);
  return scope_;
}

void Client::add_secret(std::string secret) {
  // Texts under four characters are ignored, since blanking something like "id" would wipe out
  // parts of ordinary words.
  if (secret.size() < 4) return;
  std::lock_guard lock(mutex_);
  for (const auto& s : secrets_)
    if (s == secret) return;
  secrets_.push_back(std::move(secret));
}

bool Client::flush(std::chrono::milliseconds timeout) {
  // With no transport nothing can be pending, so that counts as flushed.
  return transport_ ? transport_->flush(timeout) : true;
}

void Client::close(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Set before the shutdown, so a second call returns at once, even while the first is still
    // waiting. The lock is not held during that wait.
    closed_ = true;
  }
  if (!transport_) {
    diag("client close; no transport to shut down");
    return;
  }
  diag("client close; request transport to shut down");
  transport_->shutdown(timeout);
}

std::shared_ptr<Client> hub() {
  std::lock_guard lock(hub_mutex);
  // The returned copy shares ownership, so the client outlives a rebind for as long as the caller
  // holds it.
  return hub_client;
}

void bind_hub(std::shared_ptr<Client> client) {
  std::lock_guard lock(hub_mutex);
  hub_client = std::move(client);
}

}  // namespace tovemark::crash
