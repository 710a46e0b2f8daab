// The window-state file, which the page can write: any text is read without a crash, a file
// that reads holds only finite sizes, and it reads back the same once written again.
#include <cmath>
#include <cstdlib>
#include <string>

#include "window/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovemark::window;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto map = parse_state_file(text);
  if (!map) return 0;
  for (const auto& [label, s] : *map)
    if (!std::isfinite(s.width) || !std::isfinite(s.height)) std::abort();
  auto again = parse_state_file(encode_state_file(*map));
  if (!again || *again != *map) std::abort();
  return 0;
}
