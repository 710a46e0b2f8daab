// The crash-report start-up of the shell: the client from the build's DSN, the fatal-error
// hook, and the crash-dump companion. Start-up holds what these return until it ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crash/companion.h"
#include "crash/transport_thread.h"
#include "platform/platform.h"

namespace tovemark::crash {

class Client;

struct CrashSettings {
  std::string dsn;                          // empty: reporting is off
  HttpPost post;                            // the uploads
  Diagnostic diag;                          // empty: standard error
  std::optional<CompanionTimings> timings;  // of the companion link (tests)
};

// The build's settings: the DSN of the build setting and uploads through the shell's HTTP
// client.
CrashSettings build_crash_settings();

// The process-wide client: release() (or the destructor) closes it, at most 2 s.
class ClientHold {
 public:
  explicit ClientHold(std::shared_ptr<Client> client);
  ClientHold(ClientHold&&) = default;
  ClientHold& operator=(ClientHold&&) = delete;
  ~ClientHold();
  void release();

 private:
  std::shared_ptr<Client> client_;
};

// The link to the companion, or why there is none (start-up never looks; tests do).
class CompanionHold {
 public:
  explicit CompanionHold(std::shared_ptr<CompanionLink> link);
  explicit CompanionHold(std::string error);
  CompanionHold(CompanionHold&&) = default;
  CompanionHold& operator=(CompanionHold&&) = delete;
  ~CompanionHold();
  void release();
  bool linked() const { return link_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  std::shared_ptr<CompanionLink> link_;
  std::string error_;
};

// Builds the client with its release and binds it process-wide; installs the terminate hook
// (an escaped exception is one report, then exit 101). A DSN that does not parse ends the
// process with 101.
ClientHold start_client(const CrashSettings& settings, const std::string& release);

// In the companion role ("--crash-reporter-server=" on the command line) serves the parent,
// calls release_client and ends the process with 0; a server that cannot start is the hold's
// error, and the process goes on as the application without a companion. Otherwise starts
// the companion and installs the crash handlers; never fails (the hold keeps the error).
CompanionHold start_companion(platform::Platform& platform, const CrashSettings& settings,
                              const std::function<void()>& release_client);

// Records a fatal error with the client and flushes, at most 2 s.
void record_fatal(const std::string& message);

// A later launch's command line reached us: secrets in it are kept out of reports.
void remember_secrets(const std::vector<std::string>& args);

}  // namespace tovemark::crash
