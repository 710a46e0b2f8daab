/*
 * Turns date-time text into a DateTime by looking at fixed character positions, and prints one
 * back with blanks between its parts. The parser works from left to right through date, separator,
 * time, optional fraction and zone, and returns the error of the first part that fails. The
 * leap-second rule comes last because it needs the offset.
 */
#include "update/rfc3339.h"

#include <cstdio>

namespace tovemark::update {

namespace {

// Reads exactly n ASCII digits; out is written only on success. The length check comes first, so
// short text is refused instead of read past its end.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// The month indexes the table, so it must already be known to be 1 to 12. The year 1900 divides by
// 100 but not by 400, so its February has 28 days.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view s) {
  DateTime d;
  auto fail = [](const char* what) { return Error{std::string("the ") + what + " is invalid"}; };
  auto expect = [&](size_t at, char c) { return at < s.size() && s[at] == c; };

  if (!digits(s, 0, 4, d.year) || !expect(4, '-') || !digits(s, 5, 2, d.month) || !expect(7, '-') ||
      !digits(s, 8, 2, d.day))
    return Error{"the date is not of the form YYYY-MM-DD"};
  if (d.month < 1 || d.month > 12) return fail("month");
  if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return fail("day");
  if (!(expect(10, 'T') || expect(10, 't'))) return Error{"a \"T\" must separate date and time"};
  if (!digits(s, 11, 2, d.hour) || !expect(13, ':') || !digits(s, 14, 2, d.minute) ||
      !expect(16, ':') || !digits(s, 17, 2, d.second))
    return Error{"the time is not of the form hh:mm:ss"};
  if (d.hour > 23) return fail("hour");
  if (d.minute > 59) return fail("minute");
  // 60 passes for now as a possible leap second; whether it is one depends on the offset read
  // below.
  if (d.second > 60) return fail("second");
  size_t at = 19;
  if (expect(at, '.')) {
    size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return fail("fraction of a second");
    d.fraction = std::string(s.substr(start, at - start));
  }
  if (expect(at, 'Z') || expect(at, 'z')) {
    ++at;
  } else if (expect(at, '+') || expect(at, '-')) {
    int sign = s[at] == '-' ? -1 : 1;
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || !expect(at + 3, ':') || !digits(s, at + 4, 2, om))
      return Error{"the offset is not of the form +hh:mm"};
    if (oh > 23) return fail("offset hour");
    if (om > 59) return fail("offset minute");
    d.offset_minutes = sign * (oh * 60 + om);
    at += 6;
  } else {
    return Error{"the time zone (\"Z\" or an offset) is missing"};
  }
  if (at != s.size()) return Error{"unexpected text after the date-time"};
  // The local time is moved to UTC and wrapped into 0 to 1439 minutes. For 00:59 at +01:00 that is
  // 59 - 60 = -1, then 1439, which is 23:59. The added 1440 is needed because % keeps a negative
  // sign.
  if (d.second == 60) {
    // A leap second exists only at the end of a UTC day.
    int utc = ((d.hour * 60 + d.minute - d.offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return fail("second");
  }
  return d;
}

std::string DateTime::to_string() const {
  char date[32], zone[16];
  int off = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.", year, month, day, hour, minute,
                second);
  // The sign comes from the whole offset and the digits from its absolute value, so -30 minutes
  // prints as -00:30:00 and keeps its sign.
  std::snprintf(zone, sizeof zone, " %c%02d:%02d:00", offset_minutes < 0 ? '-' : '+', off / 60,
                off % 60);
  return date + (fraction.empty() ? std::string("0") : fraction) + zone;
}

}  // namespace tovemark::update
