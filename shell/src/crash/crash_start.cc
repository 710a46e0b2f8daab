#include "crash/crash_start.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "crash/client.h"
#include "crash/redact.h"
#include "main/build_settings.h"

namespace tovemark::crash {

namespace {

class ClientGuard final : public Guard {
 public:
  explicit ClientGuard(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  ~ClientGuard() override { release(); }
  void release() override {
    if (!client_) return;
    auto client = std::move(client_);
    client->diag(client->enabled() ? "dropping client guard -> disposing client"
                                   : "dropping client guard (no client to dispose)");
    client->close();
    if (hub() == client) bind_hub(nullptr);
  }

 private:
  std::shared_ptr<Client> client_;
};

std::terminate_handler previous_terminate = nullptr;

// An exception that escapes a thread is a fatal error: one report, then exit 101.
[[noreturn]] void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      message = "uncaught exception of an unknown type";
    }
  }
  if (auto client = hub()) {
    client->capture_fatal(message);
    client->flush(kShutdownTimeout);
  }
  std::fprintf(stderr, "tovemark: fatal error: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

CrashStart make_crash_start(CrashSettings settings) {
  CrashStart start;
  start.init_client = [settings](const std::string& release) -> std::unique_ptr<Guard> {
    ClientOptions options;
    options.dsn = settings.dsn;
    options.release = release;
    options.post = settings.post;
    options.diag = settings.diag;
    auto client = Client::create(std::move(options));
    if (!client) {
      std::fprintf(stderr, "tovemark: fatal error: %s\n", client.error().c_str());
      std::fflush(stderr);
      std::exit(101);
    }
    bind_hub(*client);
    static std::once_flag panic_hook;
    std::call_once(panic_hook, [] { previous_terminate = std::set_terminate(on_terminate); });
    return std::make_unique<ClientGuard>(*client);
  };
  start.start_companion = [](platform::Platform&, Guard&) { return std::make_unique<Guard>(); };
  start.record_fatal = [](const std::string& message) {
    if (auto client = hub()) {
      client->capture_fatal(message);
      client->flush(kShutdownTimeout);
    }
  };
  start.remember_secrets = [](const std::vector<std::string>& args) {
    if (auto client = hub())
      for (auto& secret : link_secrets(args)) client->add_secret(std::move(secret));
  };
  return start;
}

CrashSettings build_crash_settings() {
  CrashSettings settings;
  settings.dsn = TOVEMARK_SENTRY_DSN;
  return settings;
}

}  // namespace tovemark::crash
