// The crash-report start-up of the shell: the client from the build's DSN, the fatal-error
// hook, and the crash-dump companion.
#pragma once

#include <string>

#include "crash/companion.h"
#include "crash/transport.h"
#include "main/shell_parts.h"

namespace tovemark::crash {

struct CrashSettings {
  std::string dsn;  // empty: reporting is off
  HttpPost post;    // the uploads
  Diagnostic diag;  // empty: standard error
  std::optional<CompanionTimings> timings;  // of the companion link (tests)
};

// The build's settings: the DSN of the build setting and uploads through the shell's HTTP
// client.
CrashSettings build_crash_settings();

CrashStart make_crash_start(CrashSettings settings);

}  // namespace tovemark::crash
