// Envelope reading: never crashes, and what it reads writes back to an envelope that reads
// the same.
#include <cstdlib>
#include <string_view>

#include "crash/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovemark::crash;
  auto env = parse_envelope(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!env) return 0;
  auto again = parse_envelope(env->serialize());
  if (!again || again->items.size() != env->items.size()) std::abort();
  for (size_t i = 0; i < env->items.size(); ++i)
    if (again->items[i].payload != env->items[i].payload) std::abort();
  return 0;
}
