#pragma once

#include <cstddef>
#include <string>

namespace tovemark {

// "memory allocation of <size> bytes failed"
std::string out_of_memory_message(size_t size);

// Makes a failed allocation write that message and a line feed to standard error and end
// the process at once (no report, no guard released). Idempotent.
void install_out_of_memory_handler();

}  // namespace tovemark
