/*
 * Serves the platform's small system calls from getrandom, geteuid, the locale environment
 * variables and the C library's character tables. Random bytes and error text go through loops
 * that resume after a partial transfer or an interrupting signal. A failing random source throws,
 * while a failing write to standard error just ends.
 */
#include "platform/system.h"

#include <locale.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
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

std::uint32_t current_user_id() { return ::geteuid(); }

// "en_GB.UTF-8" → "en-GB"; nothing for the C locale.
std::optional<std::string> ui_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8" the answer is
    // "de-DE".
    if (!v || !*v) continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty()) return std::nullopt;
    for (auto& c : s)
      if (c == '_') c = '-';
    return s;
  }
  return std::nullopt;
}

bool is_unicode_alnum(char32_t cp) {
  if (cp < 0x80)
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  // Created at the first non-ASCII query and kept for the life of the process. If the system lacks
  // this locale, non-ASCII characters all count as neither letter nor digit.
  static locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc && ::iswalnum_l(static_cast<wint_t>(cp), loc);
}

void write_to_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace tovemark::platform
