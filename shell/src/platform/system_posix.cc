#include "platform/system.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tovemark::platform {

void random_bytes(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    done += static_cast<size_t>(n);
  }
}

std::uint32_t random_u32() {
  std::array<std::uint8_t, 4> b{};
  random_bytes(b);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
         b[3];
}

}  // namespace tovemark::platform
