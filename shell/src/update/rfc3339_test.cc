/*
 * Runs a table of texts through parse_rfc3339 and compares what to_string prints, or expects a
 * refusal where no printed form is given.
 */
#include "update/rfc3339.h"

#include <gtest/gtest.h>

namespace tovemark::update {
namespace {

// The two accepted leap seconds name the same UTC minute: 23:59 at Z, and 00:59 at +01:00. A
// fraction keeps its digits as written, so .250 is not shortened, while a missing one prints as
// .0.
TEST(Rfc3339, ReadsDateTimesAndPrintsThemWithBlanks) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: refused
  } cases[] = {
      {"2026-12-16T11:14:06Z", "2026-12-16 11:14:06.0 +00:00:00"},
      {"2026-12-16t11:14:06.250z", "2026-12-16 11:14:06.250 +00:00:00"},
      {"2024-02-29T00:00:00-05:30", "2024-02-29 00:00:00.0 -05:30:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31 23:59:60.0 +00:00:00"},
      {"2017-01-01T00:59:60+01:00", "2017-01-01 00:59:60.0 +01:00:00"},
      {"2023-02-29T00:00:00Z", nullptr},  // no leap year
      {"1900-02-29T00:00:00Z", nullptr},
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-04-31T00:00:00Z", nullptr},
      {"2026-12-16 11:14:06Z", nullptr},  // blank instead of "T"
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T11:60:00Z", nullptr},
      {"2026-12-16T12:00:60Z", nullptr},  // a leap second only ends a UTC day
      {"2026-12-16T11:14:06", nullptr},   // no zone
      {"2026-12-16T11:14:06.Z", nullptr},
      {"2026-12-16T11:14:06+0100", nullptr},
      {"2026-12-16T11:14:06+24:00", nullptr},
      {"2026-12-16T11:14:06Z ", nullptr},
      {"2026-12-16", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parse_rfc3339(c.text);
    if (!c.printed) {
      // A refused case has no value to print, so the loop goes on to the next one.
      EXPECT_FALSE(d.is_ok());
      continue;
    }
    // An assertion, because the next line reads the value and there is none after an error.
    ASSERT_TRUE(d.is_ok()) << d.error();
    EXPECT_EQ(d->to_string(), c.printed);
  }
}

}  // namespace
}  // namespace tovemark::update
