// The file-system service "fs": path commands, raw-body reads and writes, file handles and
// line readers under resource ids, every path resolved and tested against the command's scope.
#pragma once

#include <cstdint>
#include <memory>

#include "core/service.h"

namespace tovemark::services {

// Whole-file reads, single reads and lines stop here with an error instead of allocating more.
inline constexpr uint64_t kMaxWholeFileBytes = 256ull << 20;
inline constexpr uint64_t kMaxReadBytes = 16ull << 20;
inline constexpr uint64_t kMaxLineBytes = 16ull << 20;

std::unique_ptr<Service> make_fs_service();

}  // namespace tovemark::services
