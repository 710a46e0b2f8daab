/*
 * Prints marks behind a switch that is read once, timed by a clock that does not jump when the
 * system time is set.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/trace.h"

namespace tovemark::platform {

bool trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("TOVEMARK_TRACE_STARTUP");
    // Only the first character is looked at, so "0" and "01" both mean off.
    return v && *v && *v != '0';
  }();
  return on;
}

void trace_mark(std::string_view what) {
  if (!trace_enabled()) return;
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "tovemark-trace %d %.3f %.*s\n", int(::getpid()),
               double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6, int(what.size()), what.data());
}

}  // namespace tovemark::platform
