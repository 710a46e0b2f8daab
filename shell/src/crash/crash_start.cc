#include "crash/crash_start.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "core/build_settings.h"
#include "crash/client.h"
#include "crash/companion.h"
#include "crash/redact.h"
#include "crash/upload.h"
#include "platform/crash.h"

namespace tovemark::crash {

namespace {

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

ClientHold::ClientHold(std::shared_ptr<Client> client) : client_(std::move(client)) {}

ClientHold::~ClientHold() { release(); }

void ClientHold::release() {
  if (!client_) return;
  auto client = std::move(client_);
  client->diag(client->enabled() ? "dropping client guard -> disposing client"
                                 : "dropping client guard (no client to dispose)");
  client->close();
  if (hub() == client) bind_hub(nullptr);
}

CompanionHold::CompanionHold(std::shared_ptr<CompanionLink> link) : link_(std::move(link)) {}

CompanionHold::CompanionHold(std::string error) : error_(std::move(error)) {}

CompanionHold::~CompanionHold() { release(); }

void CompanionHold::release() {
  release_companion_link(link_);
  link_.reset();
}

ClientHold start_client(const CrashSettings& settings, const std::string& release) {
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
  return ClientHold(*client);
}

CompanionHold start_companion(platform::Platform& platform, const CrashSettings& settings,
                              const std::function<void()>& release_client) {
  auto client = hub();
  if (auto socket = companion_socket_from_args(platform.command_line())) {
    if (client) client->set_extra("event.process", "crash-reporter");
    ServerOptions server;
    server.socket = *socket;
    server.parent_pid = platform::parent_pid();
    server.client = client;
    if (settings.timings) server.timings = *settings.timings;
    auto served = run_companion_server(server);
    if (!served) return CompanionHold(served.error());  // the caller goes on as the application
    client.reset();
    release_client();  // hands a queued report to the network, at most 2 s
    platform.exit_now(0);
  }
  auto exe = platform.current_executable();
  if (!exe) return CompanionHold(exe.error());
  LinkOptions link;
  link.executable = *exe;
  link.temp = platform::temp_folder();
  if (settings.timings) link.timings = *settings.timings;
  auto started = start_companion_link(link);
  if (!started) return CompanionHold(started.error());
  return CompanionHold(std::move(*started));
}

void record_fatal(const std::string& message) {
  if (auto client = hub()) {
    client->capture_fatal(message);
    client->flush(kShutdownTimeout);
  }
}

void remember_secrets(const std::vector<std::string>& args) {
  if (auto client = hub())
    for (auto& secret : link_secrets(args)) client->add_secret(std::move(secret));
}

CrashSettings build_crash_settings() {
  CrashSettings settings;
  settings.dsn = TOVEMARK_SENTRY_DSN;
  settings.post = upload;
  return settings;
}

}  // namespace tovemark::crash
