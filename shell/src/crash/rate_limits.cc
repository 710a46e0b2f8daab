/*
 * Turns the service's answers into one deadline per category and drops the envelope items whose
 * deadline has not passed. The update methods overwrite slots of `until_`, so the latest answer
 * wins even when it is shorter. remaining() reads a category's slot together with the global one,
 * and filter() asks it about each item. The current time is passed in by the caller, so nothing
 * here reads a clock.
 */
#include "crash/rate_limits.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace tovemark::crash {

namespace {

using Clock = RateLimits::Clock;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Empty fields are kept: "10::org" gives "10", "" and "org", which lets the header parser see an
// empty category list. Empty input gives one empty field. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == s.npos ? s.npos : at - start));
    if (at == s.npos) return out;
    start = at + 1;
  }
}

// A plain decimal number of seconds, rounded up; nothing for anything else.
std::optional<std::chrono::seconds> whole_seconds(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  // Checked up front because from_chars would also accept "-5", "1e3" or "inf".
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end check refuses "1.2.3", where parsing stops after "1.2".
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  // Beyond a year a limit means "for good" as far as this process is concerned.
  constexpr double kMax = 366.0 * 24 * 3600;
  // Capped before the cast, since a huge double does not fit the integer. Rounding up, 2.5 to 3,
  // keeps a limit from ending early.
  return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(value, kMax))));
}

// An unknown name gives nothing and is skipped by the caller, so it never widens to the global
// limit.
std::optional<Category> category_named(std::string_view name) {
  if (name == "error") return Category::kError;
  if (name == "session") return Category::kSession;
  if (name == "transaction") return Category::kTransaction;
  if (name == "attachment") return Category::kAttachment;
  if (name == "statsd") return Category::kStatsd;
  return std::nullopt;
}

Category category_of(const EnvelopeItem& item) {
  switch (item.kind) {
    case ItemKind::kEvent:
      return Category::kError;
    case ItemKind::kAttachment:
      return Category::kAttachment;
    default:
      break;
  }
  if (item.type_name == "session" || item.type_name == "sessions") return Category::kSession;
  if (item.type_name == "transaction") return Category::kTransaction;
  if (item.type_name == "statsd") return Category::kStatsd;
  // Other item types have no limit of their own; just the global one holds them back.
  return Category::kAll;
}

// Only ever clears `ok`, so several calls can share one flag that is tested once afterwards. A
// minus sign is accepted, which is why the time fields are also checked for negative values.
int number(std::string_view s, bool& ok) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) ok = false;
  return v;
}

}  // namespace

void RateLimits::update_from_header(std::string_view header, Clock::time_point now) {
  for (std::string_view group : split(header, ',')) {
    auto parts = split(trim(group), ':');
    // The reason is optional, so a group has three or four parts. A malformed group is skipped and
    // the others still count.
    if (parts.size() < 3 || parts.size() > 4) continue;
    auto seconds = whole_seconds(parts[0]);
    if (!seconds) continue;
    auto until = now + *seconds;
    std::string_view categories = trim(parts[1]);
    if (categories.empty()) {
      until_[static_cast<size_t>(Category::kAll)] = until;
      continue;
    }
    for (std::string_view name : split(categories, ';'))
      if (auto c = category_named(trim(name))) until_[static_cast<size_t>(*c)] = until;
  }
}

void RateLimits::update_from_retry_after(std::string_view value, Clock::time_point now) {
  // The 60 s stand when the value is neither a number nor a date. A date in the past gives a
  // deadline that is already over, which lifts the global limit.
  Clock::time_point until = now + std::chrono::seconds(60);
  if (auto seconds = whole_seconds(value))
    until = now + *seconds;
  else if (auto date = parse_http_date(trim(value)))
    until = *date;
  until_[static_cast<size_t>(Category::kAll)] = until;
}

void RateLimits::update_from_429(Clock::time_point now) {
  until_[static_cast<size_t>(Category::kAll)] = now + std::chrono::seconds(60);
}

std::optional<Clock::duration> RateLimits::remaining(Category category,
                                                     Clock::time_point now) const {
  std::optional<Clock::duration> left;
  for (Category c : {Category::kAll, category}) {
    const auto& until = until_[static_cast<size_t>(c)];
    // The longer limit wins: 10 s globally and 60 s for errors leave 60 s for an error. A deadline
    // equal to `now` has ended.
    if (until && *until > now && (!left || *until - now > *left)) left = *until - now;
  }
  return left;
}

std::optional<Envelope> RateLimits::filter(Envelope envelope, Clock::time_point now) const {
  std::vector<EnvelopeItem> kept;
  // Two flags, because attachments are dropped only if the envelope lost its events. One that came
  // without an event keeps them.
  bool had_event = false, event_left = false;
  for (auto& item : envelope.items) {
    if (item.kind == ItemKind::kEvent) had_event = true;
    if (remaining(category_of(item), now)) continue;
    if (item.kind == ItemKind::kEvent) event_left = true;
    kept.push_back(std::move(item));
  }
  if (had_event && !event_left)
    std::erase_if(kept, [](const EnvelopeItem& i) { return i.kind == ItemKind::kAttachment; });
  if (kept.empty()) return std::nullopt;
  envelope.items = std::move(kept);
  return envelope;
}

std::optional<Clock::time_point> parse_http_date(std::string_view text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto month_of = [](std::string_view m) -> int {
    for (int i = 0; i < 12; ++i)
      if (m == kMonths[i]) return i + 1;
    return 0;
  };
  bool ok = true;
  int day = 0, month = 0, year = 0;
  std::string_view clock;
  auto words = split(text, ' ');
  // The asctime form with two blanks also splits into six parts, so the count alone is not enough;
  // its last part is the year, not "GMT".
  if (words.size() == 6 && words[5] == "GMT" && words[0].size() == 4 && words[0][3] == ',') {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    day = number(words[1], ok);
    month = month_of(words[2]);
    year = number(words[3], ok);
    clock = words[4];
  } else if (words.size() == 4 && words[3] == "GMT") {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    auto date = split(words[1], '-');
    if (date.size() != 3) return std::nullopt;
    day = number(date[0], ok);
    month = month_of(date[1]);
    year = number(date[2], ok);
    // Two-digit years from 70 on belong to the 1900s: 94 becomes 1994, 26 becomes 2026.
    year += year < 70 ? 2000 : 1900;
    clock = words[2];
  } else {
    // asctime: "Sun Nov  6 08:49:37 1994" (two blanks before a one-digit day)
    std::vector<std::string_view> w;
    for (auto part : words)
      if (!part.empty()) w.push_back(part);
    if (w.size() != 5) return std::nullopt;
    month = month_of(w[1]);
    day = number(w[2], ok);
    clock = w[3];
    year = number(w[4], ok);
  }
  auto hms = split(clock, ':');
  if (!ok || month == 0 || hms.size() != 3) return std::nullopt;
  int h = number(hms[0], ok), m = number(hms[1], ok), s = number(hms[2], ok);
  // Second 60 is let through for leap seconds and runs over into the next minute in the sum below.
  if (!ok || h > 23 || m > 59 || s > 60 || h < 0 || m < 0 || s < 0) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                  std::chrono::day(unsigned(day))};
  // ok() refuses days the month does not have, such as 30 February.
  if (!ymd.ok() || year < 1970) return std::nullopt;
  return Clock::time_point(std::chrono::sys_days(ymd)) + std::chrono::hours(h) +
         std::chrono::minutes(m) + std::chrono::seconds(s);
}

}  // namespace tovemark::crash
