// Facts about this process and the system it runs on (POSIX: process_info_posix.cc).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovemark::platform {

// Called first on each thread the shell starts: names it (as debuggers and the system's tools
// show it) and gives it a stack of its own for the crash handlers, which a stack overflow
// would otherwise leave without one (and the crash without a report).
void begin_thread(const char* name);

// The computer's host name; empty when it cannot be read.
std::string host_name();

// The system's name and release ("Linux", "6.1.0-18-amd64"); empty when unknown.
struct OsVersion {
  std::string name;
  std::string version;
};
OsVersion os_version();

// A module mapped into this process: its file, load address, size and build id.
struct LoadedModule {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
  std::vector<uint8_t> build_id;
};
std::vector<LoadedModule> loaded_modules();

// The return addresses of the calling thread's stack, innermost first.
std::vector<uint64_t> current_stack(size_t max_frames);

}  // namespace tovemark::platform
