// The text a test's stand-in for stdout or stderr (a std::tmpfile) was given.
#pragma once

#include <cstdio>
#include <string>

namespace tovemark::main_testing {

inline std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

}  // namespace tovemark::main_testing
