// The answer headers that set rate limits: any text is read without a crash, and a limit is
// never set beyond the longest one allowed (a date aside).
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "crash/rate_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovemark::crash;
  using namespace std::chrono;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto now = RateLimits::Clock::time_point(seconds(1'800'000'000));
  RateLimits limits;
  limits.update_from_header(text, now);
  for (Category c : {Category::kAll, Category::kError, Category::kAttachment, Category::kStatsd})
    if (auto left = limits.remaining(c, now); left && *left > hours(24 * 367)) std::abort();
  RateLimits retry;
  retry.update_from_retry_after(text, now);
  auto left = retry.remaining(Category::kAll, now);
  if (!parse_http_date(text) && left && *left > hours(24 * 367)) std::abort();
  return 0;
}
