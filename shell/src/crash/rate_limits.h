// The service's rate limits: one disabled-until time per category, learnt from answers.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "crash/envelope.h"

namespace tovemark::crash {

enum class Category { kAll, kError, kSession, kTransaction, kAttachment, kStatsd };

class RateLimits {
 public:
  using Clock = std::chrono::system_clock;

  // "x-sentry-rate-limits": "seconds:categories:scope[:reason], ...".
  void update_from_header(std::string_view header, Clock::time_point now);
  // "Retry-After": seconds, an HTTP date, or anything else for 60 s; the global limit.
  void update_from_retry_after(std::string_view value, Clock::time_point now);
  // A 429 answer without either header.
  void update_from_429(Clock::time_point now);

  // Time left while `category` (or the global limit) is in force.
  std::optional<Clock::duration> remaining(Category category, Clock::time_point now) const;

  // Removes the limited items; attachments go too when no event is left. Nothing when the
  // envelope ends up empty.
  std::optional<Envelope> filter(Envelope envelope, Clock::time_point now) const;

 private:
  std::array<std::optional<Clock::time_point>, 6> until_{};
};

// "Sun, 06 Nov 1994 08:49:37 GMT" (and the two obsolete forms), as a time.
std::optional<RateLimits::Clock::time_point> parse_http_date(std::string_view text);

}  // namespace tovemark::crash
