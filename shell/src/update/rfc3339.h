// RFC 3339 date-times ("2026-12-16T11:14:06.5+01:00").
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tovemark::update {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  std::string fraction;    // digits after the "." (may be empty)
  int offset_minutes = 0;  // east of UTC; "Z" is 0

  // "2026-12-16 11:14:06.5 +01:00:00": date, time and offset, separated by blanks.
  std::string to_string() const;
};

// Parses date "T" time and zone, as RFC 3339 section 5.6 gives them ("t", "z" allowed).
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace tovemark::update
