/*
 * Reads the updater's settings, asks the configured endpoints for a newer release, and fetches and
 * verifies its package. check() turns a manifest into an Update carrying what download() needs
 * later (URL, signature, headers, limit and proxy), so the two calls share no state beyond the
 * configuration and environment set at construction. Both go through the environment's transport,
 * whose callbacks judge the head, collect the body and note their verdict in local variables.
 * Those notes are read before the transport's own status, so a stop ordered here is reported with
 * its own reason.
 */
#include "update/updater.h"

#include <algorithm>

#include "bridge/args.h"
#include "bridge/url.h"
#include "platform/text.h"
#include "services/reason_phrase.h"
#include "update/manifest.h"
#include "update/minisign.h"

namespace tovemark::update {

namespace {

std::string invalid_type(const Json& found, const char* expected) {
  return "invalid type: " + bridge::describe_json(found) + ", expected " + expected;
}

// The first spelling wins when both are present, even if its value is null. The pointer leads into
// `obj`, so it is good only while that object lives unchanged.
const Json* find_either(const Json& obj, const char* a, const char* b) {
  if (auto it = obj.find(a); it != obj.end()) return &*it;
  if (auto it = obj.find(b); it != obj.end()) return &*it;
  return nullptr;
}

Result<std::vector<std::string>> string_list(const Json& v) {
  if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return Error{invalid_type(e, "a string")};
    out.push_back(e.get<std::string>());
  }
  return out;
}

bool is_https(const std::string& url) {
  auto u = bridge::parse_url(url);
  return u && u->scheme == "https" && !u->host.empty();
}

void replace_all(std::string& s, std::string_view from, const std::string& to) {
  // `from` must not be empty. The search resumes behind the inserted text, so a value that itself
  // contains the pattern is not expanded again and the loop ends.
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

// Sets `name` to `value`, replacing a header of that name.
void set_header(HeaderList& headers, const std::string& name, std::string value) {
  std::string key = platform::ascii_lower(name);
  // Stored names are compared as they are, so the list must already hold lower-case names, as one
  // built by this function does. A replaced header moves to the end of the list.
  std::erase_if(headers, [&](const auto& h) { return h.first == key; });
  headers.emplace_back(key, std::move(value));
}

bool is_2xx(int status) { return status >= 200 && status <= 299; }

std::optional<uint64_t> content_length(const HeaderList& headers) {
  const std::string* v = bridge::find_header(headers, "content-length");
  // Nineteen digits at most: 9,999,999,999,999,999,999 still fits in 64 bits, so the sum below
  // cannot overflow. A missing, empty or longer value counts as an unknown length, not as an
  // error, and so does one with a non-digit, such as `12x`.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Whole seconds as a limit; one too long to count in milliseconds is the longest there is.
std::chrono::milliseconds seconds_limit(uint64_t seconds) {
  // Dividing the maximum first keeps the multiplication below from overflowing; 120 seconds become
  // 120000 ms.
  constexpr uint64_t kMost = uint64_t(std::chrono::milliseconds::max().count()) / 1000;
  return seconds > kMost ? std::chrono::milliseconds::max()
                         : std::chrono::milliseconds(int64_t(seconds) * 1000);
}

}  // namespace

// Only `pubkey` is required. Endpoints that are absent or null leave an empty list, which check()
// reports later, and members not looked up here are ignored.
Result<UpdaterConfig> parse_config(const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "struct Config")};
  UpdaterConfig c;
  if (auto it = v.find("endpoints"); it != v.end() && !it->is_null()) {
    auto list = string_list(*it);
    if (!list) return Error{list.error()};
    for (const auto& url : *list) {
      // Runs with the placeholders still in the URL; check() parses it again once they are filled
      // in.
      if (!bridge::parse_url(url)) return Error{"invalid URL: " + url};
      if (!is_https(url))
        return Error{"The configured updater endpoint must use the `https` protocol."};
    }
    c.endpoints = std::move(*list);
  }
  auto key = v.find("pubkey");
  if (key == v.end()) return Error{"missing field `pubkey`"};
  if (!key->is_string()) return Error{invalid_type(*key, "a string")};
  c.pubkey = key->get<std::string>();

  if (auto w = v.find("windows"); w != v.end() && !w->is_null()) {
    if (!w->is_object()) return Error{invalid_type(*w, "struct WindowsConfig")};
    if (const Json* mode = find_either(*w, "installMode", "install-mode");
        mode && !mode->is_null()) {
      if (!mode->is_string()) return Error{invalid_type(*mode, "a string")};
      std::string m = mode->get<std::string>();
      if (m == "basicUi")
        c.install_mode = InstallMode::BasicUi;
      else if (m == "quiet")
        c.install_mode = InstallMode::Quiet;
      else if (m == "passive")
        c.install_mode = InstallMode::Passive;
      else
        return Error{"unknown variant `" + m + "`, expected one of `basicUi`, `quiet`, `passive`"};
    }
    if (const Json* args = find_either(*w, "installerArgs", "installer-args");
        args && !args->is_null()) {
      auto list = string_list(*args);
      if (!list) return Error{list.error()};
      c.installer_args = std::move(*list);
    }
  }
  return c;
}

Status check_headers(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!platform::is_token(name)) return Status::fail("invalid HTTP header name");
    if (!platform::is_header_value(value)) return Status::fail("failed to parse header value");
  }
  return Status::ok();
}

// ordered_json writes members in the order listed, where nlohmann's default object sorts them by
// key. A missing date or body is written as null, not left out.
nlohmann::ordered_json metadata_json(const Update& u, uint32_t rid) {
  return nlohmann::ordered_json{
      {"rid", rid},
      {"available", true},
      {"currentVersion", u.current_version},
      {"version", u.version},
      {"date", u.date ? nlohmann::ordered_json(u.date->to_string()) : nullptr},
      {"body", u.body ? nlohmann::ordered_json(*u.body) : nullptr}};
}

Json started_event(std::optional<uint64_t> length) {
  return Json{{"event", "Started"},
              {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}};
}
Json progress_event(uint64_t chunk) {
  return Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}};
}
Json finished_event() { return Json{{"event", "Finished"}}; }

Updater::Updater(UpdaterConfig config, UpdaterEnv env)
    : config_(std::move(config)), env_(std::move(env)) {}

// Has three outcomes: an error, an empty optional (a 204, or a release that is not newer) and an
// Update. The caller's headers and proxy are checked before the first request.
Result<std::optional<Update>> Updater::check(const CheckOptions& options) const {
  HeaderList headers;
  for (const auto& [name, value] : options.headers) set_header(headers, name, value);
  if (auto s = check_headers(headers); !s) return Error{s.error()};
  std::optional<std::chrono::milliseconds> timeout;
  if (options.timeout_seconds) timeout = seconds_limit(*options.timeout_seconds);
  if (options.proxy) {
    auto proxy = bridge::parse_url(*options.proxy);
    if (!proxy) return Error{"invalid proxy URL: " + *options.proxy};
    // Update traffic never leaves TLS, on the way to a proxy the page names neither.
    if (proxy->scheme != "https") return Error{"The updater proxy must use the `https` protocol."};
  }
  std::string target = options.target.value_or(env_.target);
  // A target given by the caller is the whole platform key, `beta` for example; the default one
  // gets the architecture added, as in `windows-x86_64`.
  std::string platform_key = options.target ? *options.target : env_.target + "-" + env_.arch;

  if (config_.endpoints.empty()) return Error{"Updater does not have any endpoints set."};
  // A copy, so the Accept set for the manifest stays out of the headers handed on to the Update.
  HeaderList request_headers = headers;
  set_header(request_headers, "Accept", "application/json");

  // The last unusable manifest's error, reported if no later endpoint offers a release.
  std::optional<std::string> remembered;
  std::optional<RemoteRelease> release;
  for (const auto& endpoint : config_.endpoints) {
    std::string url = endpoint;
    // Placeholders may stand percent-encoded in the endpoint (%7B is `{`, %7D is `}`), so both
    // spellings are filled in.
    replace_all(url, "%7B%7Bcurrent_version%7D%7D", env_.current_version);
    replace_all(url, "%7B%7Btarget%7D%7D", target);
    replace_all(url, "%7B%7Barch%7D%7D", env_.arch);
    replace_all(url, "{{current_version}}", env_.current_version);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{arch}}", env_.arch);
    // The values filled in may have broken the URL. This ends the check instead of moving on to
    // the next endpoint.
    if (!bridge::parse_url(url)) return Error{"invalid URL: " + url};

    HttpGet get{url,
                request_headers,
                timeout,
                options.proxy,
                "tovemark-updater/" + env_.current_version,
                env_.extra_ca_file};
    std::optional<int> status;
    std::string body;
    bool too_large = false;
    Status sent =
        env_.transport(get, HttpSink{[&](const HttpHead& head) {
                                       status = head.status;
                                       // Refusals and 204 need no body, so the exchange stops at
                                       // the head.
                                       return is_2xx(head.status) && head.status != 204;
                                     },
                                     [&](std::string_view piece) {
                                       if (body.size() + piece.size() > kMaxManifestBytes) {
                                         too_large = true;
                                         return false;
                                       }
                                       body.append(piece);
                                       return true;
                                     }});
    if (!status) continue;           // no answer: the next endpoint
    if (!is_2xx(*status)) continue;  // refused: the next endpoint
    if (*status == 204) return std::optional<Update>();
    if (too_large) return Error{"the update manifest is larger than " + mib(kMaxManifestBytes)};
    if (!sent) return Error{sent.error()};  // the body could not be read

    ManifestRead read = read_manifest(body);
    // A body that is not JSON ends the whole check, while JSON without a usable release lets the
    // next endpoint answer.
    if (auto* e = std::get_if<NotJson>(&read)) return Error{e->message};
    if (auto* e = std::get_if<BadRelease>(&read)) {
      remembered = e->message;
      continue;
    }
    // Without this, an earlier endpoint's error would be returned despite the good release.
    remembered.reset();
    release = std::move(std::get<RemoteRelease>(read));
    break;
  }
  if (remembered) return Error{*remembered};
  if (!release) return Error{"Could not fetch a valid release JSON from the remote"};

  auto current = SemVer::parse(env_.current_version);
  if (!current) return Error{current.error()};
  // Build metadata counts: 0.1.1-beta.29+7 is newer than 0.1.1-beta.29. An equal or older release
  // ends here, before its package is looked up, so a missing platform matters only for a newer
  // one.
  if (compare_with_build(release->version, *current) <= 0) return std::optional<Update>();

  auto package = package_for(*release, platform_key);
  if (!package) return Error{package.error()};
  if (!is_https(package->url))
    return Error{"The update package URL must use the `https` protocol."};

  Update u;
  u.current_version = env_.current_version;
  u.version = release->version.to_string();
  u.date = release->pub_date;
  u.body = release->notes;
  u.download_url = package->url;
  u.signature = package->signature;
  u.headers = std::move(headers);
  u.timeout = timeout;
  u.proxy = options.proxy;
  u.install.product_name = env_.product_name;
  u.install.version = u.version;
  u.install.mode = config_.install_mode;
  u.install.installer_args = config_.installer_args;
  u.install.program_args = env_.program_args;
  return std::optional<Update>(std::move(u));
}

// Events go out while bytes arrive, but the bytes are returned only after the signature check. A
// failure ends the events where they stand; the error comes as the result.
Result<std::vector<uint8_t>> Updater::download(const Update& update,
                                               const std::function<void(Json)>& send) const {
  // Tested before the request, so nothing is fetched that could not be verified.
  if (config_.pubkey.empty()) return Error{"no public key is configured to verify updates"};
  HeaderList headers = update.headers;
  set_header(headers, "Accept", "application/octet-stream");
  set_header(headers, "User-Agent", "tovemark-updater");
  // The package as stored: its bytes are what Content-Length counts and the signature covers.
  set_header(headers, "Accept-Encoding", "identity");
  HttpGet get{update.download_url, headers,           update.timeout, update.proxy,
              "tovemark-updater",  env_.extra_ca_file};

  std::optional<std::string> refused;  // our own reason to stop the exchange
  std::optional<uint64_t> length;
  bool started = false;
  std::vector<uint8_t> buffer;
  Status sent = env_.transport(
      get, HttpSink{[&](const HttpHead& head) {
                      if (!is_2xx(head.status)) {
                        std::string reason(services::http::reason_phrase(head.status));
                        refused =
                            "`Download request failed with status: " + std::to_string(head.status) +
                            (reason.empty() ? "" : " " + reason) + "`";
                        return false;
                      }
                      length = content_length(head.headers);
                      // Refuses an announced size over the limit before reserve() would allocate
                      // it.
                      if (length && *length > kMaxPackageBytes) {
                        refused = "the update package is larger than " + mib(kMaxPackageBytes);
                        return false;
                      }
                      if (length) buffer.reserve(*length);
                      return true;
                    },
                    [&](std::string_view piece) {
                      if (buffer.size() + piece.size() > kMaxPackageBytes) {
                        refused = "the update package is larger than " + mib(kMaxPackageBytes);
                        return false;
                      }
                      // With a length of 4, a first piece of 4 bytes passes and a next one of 2 is
                      // refused, 6 being more than 4.
                      if (length && buffer.size() + piece.size() > *length) {
                        refused = "the update package is longer than its Content-Length";
                        return false;
                      }
                      // Started waits for the first accepted piece, so an answer refused at its
                      // head sends no event and an empty body leads straight to Finished.
                      if (!started) {
                        send(started_event(length));
                        started = true;
                      }
                      send(progress_event(piece.size()));
                      buffer.insert(buffer.end(), piece.begin(), piece.end());
                      return true;
                    }});
  if (refused) return Error{*refused};
  if (!sent) return Error{sent.error()};
  // Catches a body that ended early even when the transport reports success.
  if (length && buffer.size() != *length)
    return Error{"the update package ended after " + std::to_string(buffer.size()) + " of " +
                 std::to_string(*length) + " bytes"};
  // Finished means that the bytes have all arrived, not that they passed; verification comes next
  // and can still fail.
  send(finished_event());

  if (auto s = verify(buffer, update.signature, config_.pubkey); !s) return Error{s.error()};
  return buffer;
}

}  // namespace tovemark::update
