// Minidumps in the standard MDMP format, from a snapshot of a crashed process: system
// info, threads with registers and stacks, modules with build ids, the exception, the
// memory list and the memory map (also as the Linux maps text).
#pragma once

#include <string>

#include "platform/crash.h"

namespace tovemark::crash {

// Stream types written.
enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  kMemoryInfoListStream = 16,
  kLinuxProcStatus = 0x47670003,
  kLinuxMaps = 0x47670009,
};

std::string write_minidump(const platform::ProcessSnapshot& snapshot, uint32_t timestamp);

}  // namespace tovemark::crash
