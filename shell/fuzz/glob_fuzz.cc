// The scope's glob matcher: any pattern compiles or fails cleanly and matching ends; an
// escaped text compiles and matches itself.
#include <cstdint>
#include <string>

#include "services/glob.h"

using tovemark::services::fs::Glob;
using tovemark::services::fs::glob_escape;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto nl = input.find('\n');
  std::string pattern = input.substr(0, nl);
  std::string path = nl == std::string::npos ? input : input.substr(nl + 1);
  if (auto g = Glob::compile(pattern)) {
    (void)g->matches(path);
    g->case_sensitive = false;
    (void)g->matches(path);
  }
  auto literal = Glob::compile(glob_escape(path));
  if (!literal) __builtin_trap();
  if (!path.empty() && !literal->matches(path)) __builtin_trap();
  return 0;
}
