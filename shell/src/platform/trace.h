// Start-up trace: with TOVEMARK_TRACE_STARTUP set, each mark is one line on standard error,
// "tovemark-trace <pid> <monotonic ms> <what>". Off, a mark costs one load and a branch.
#pragma once

#include <string_view>

namespace tovemark::platform {

bool trace_enabled();
void trace_mark(std::string_view what);

}  // namespace tovemark::platform
