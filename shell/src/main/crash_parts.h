// The crash-report start-up of shell_main, on the crash layer's client and companion.
#pragma once

#include "crash/crash_start.h"
#include "main/shell_parts.h"

namespace tovemark {

CrashStart make_crash_start(crash::CrashSettings settings);

}  // namespace tovemark
