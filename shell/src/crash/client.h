// The crash-report client: settings, the current scope, event preparation, and the hand-off
// to the transport thread. One client is bound process-wide (hub()); every thread captures
// through it.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "crash/dsn.h"
#include "crash/transport_thread.h"
#include "platform/result.h"

namespace tovemark::crash {

inline constexpr const char* kClientName = "tovemark.native";
inline constexpr const char* kClientVersion = "0.0.0";
inline constexpr size_t kMaxBreadcrumbs = 100;
inline constexpr std::chrono::milliseconds kShutdownTimeout{2000};

struct ClientOptions {
  std::string dsn;  // empty: reporting is off and nothing is sent
  std::string release;
  std::string environment;  // empty: SENTRY_ENVIRONMENT, else "production"
  std::string server_name;  // empty: the host name
  HttpPost post;            // the uploads (with the system's or the environment's proxies)
  Diagnostic diag;          // empty: "[sentry] " lines on standard error
};

struct Attachment {
  std::string filename;
  std::string bytes;
  std::string type = "event.minidump";
  std::optional<std::string> content_type;  // nullopt: application/octet-stream
};

struct Scope {
  std::deque<Json> breadcrumbs;
  Json tags = Json::object();
  Json extra = Json::object();
  Json user = Json::object();
  Json contexts = Json::object();
  std::vector<Attachment> attachments;
};

// 32 lower-case hexadecimal digits of a new UUID version 4.
std::string new_uuid_hex();

// The environment's proxy for uploads to `scheme` ("http" or "https"), by the shell's proxy
// rules (services/proxy_rules.h, upload_proxy_from_env). Nothing when none is set or the
// value is not a usable proxy URL (then `diag` says "invalid proxy: ...").
std::optional<std::string> proxy_from_environment(const std::string& scheme,
                                                  const Diagnostic& diag);

class Client {
 public:
  // An error only for a DSN that does not parse ("invalid value for DSN").
  static Result<std::shared_ptr<Client>> create(ClientOptions options);
  ~Client();

  bool enabled() const { return transport_ != nullptr; }
  const std::string& release() const { return release_; }
  const std::string& environment() const { return environment_; }

  // Prepares `event` (with `scope`, else the current one) and queues it. Returns its id,
  // empty when it was not queued. Any thread; never waits.
  std::string capture_event(Json event, const Scope* scope = nullptr);
  void add_breadcrumb(Json breadcrumb);
  void set_extra(const std::string& key, Json value);
  void remove_extra(const std::string& key);
  Scope scope() const;

  // A fatal error of the native code: captured as a "panic" event.
  std::string capture_fatal(const std::string& message);

  // Texts to blank wherever they appear in a report (tokens the shell has seen).
  void add_secret(std::string secret);

  bool flush(std::chrono::milliseconds timeout = kShutdownTimeout);
  // Flushes, then stops the transport thread.
  void close(std::chrono::milliseconds timeout = kShutdownTimeout);

  void diag(const std::string& text) const;

  // The event as it would leave (tests and the companion's report).
  Json prepare(Json event, const Scope& scope);

 private:
  Client() = default;

  std::string release_, environment_, server_name_;
  Diagnostic diag_;
  std::unique_ptr<Transport> transport_;
  mutable std::mutex mutex_;
  Scope scope_;
  std::vector<std::string> secrets_;
  bool closed_ = false;
};

// The process-wide client (null before init and after the guard is released).
std::shared_ptr<Client> hub();
void bind_hub(std::shared_ptr<Client> client);

}  // namespace tovemark::crash
