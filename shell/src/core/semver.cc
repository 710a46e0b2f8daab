/*
 * Turns version text into a SemVer and back, and ranks two versions. Parsing cuts off the build
 * part, then the pre-release part, and leaves the three core numbers for last. The comparisons
 * work through the parts in order of weight and return at the first difference; compare_with_build
 * looks at build metadata only after compare finds a tie.
 */
#include "core/semver.h"

namespace tovemark {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  return true;
}

// A numeric part without leading zeros that fits in 64 bits.
bool parse_number(std::string_view s, uint64_t& out) {
  // Refuses "01" but accepts a lone "0".
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = uint64_t(c - '0');
    // Tests before multiplying, so v never wraps. With v = 1844674407370955161, a next digit of 5
    // gives exactly UINT64_MAX and passes, while 6 lowers the limit to 1844674407370955160 and
    // fails.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Keeps empty parts, so "a..b" gives "a", "" and "b", and an empty text gives one empty part; the
// callers' checks then reject them. The parts are views into `s` and must not outlive its
// characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto fail = [&] { return Error{"invalid semantic version: " + std::string(text)}; };
  SemVer v;
  std::string_view rest = text;
  // The build part must go first because it may contain "-": in "1.0.0+a-b" the dash does not
  // start a pre-release.
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!is_ident(id)) return fail();
      // Build identifiers stay text even when all digits, so leading zeros survive printing.
      v.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_ident(id)) return fail();
      uint64_t n;
      // The stored alternative decides the ranking later. An all-digit identifier that
      // parse_number refuses, such as "01", fails the whole version instead of falling back to
      // text.
      if (is_digits(id)) {
        if (!parse_number(id, n)) return fail();
        v.pre.emplace_back(n);
      } else {
        v.pre.emplace_back(std::string(id));
      }
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return fail();
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) {
    s += i == 0 ? "-" : ".";
    if (auto* n = std::get_if<uint64_t>(&pre[i]))
      s += std::to_string(*n);
    else
      s += std::get<std::string>(pre[i]);
  }
  for (size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    if (x.index() != y.index())  // numeric identifiers rank below text ones
      return x.index() == 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (x.index() == 0) {
      if (auto c = std::get<0>(x) <=> std::get<0>(y); c != 0) return c;
    } else {
      // Compares by character code, so upper case sorts before lower case.
      int c = std::get<1>(x).compare(std::get<1>(y));
      if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: "alpha" is below "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b) {
  if (auto c = compare(a, b); c != 0) return c;
  for (size_t i = 0; i < a.build.size() && i < b.build.size(); ++i) {
    const std::string& x = a.build[i];
    const std::string& y = b.build[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    if (xn) {
      // Numerically, leading zeros aside; then the longer text (more zeros) last.
      std::string_view xs = x, ys = y;
      while (xs.size() > 1 && xs[0] == '0') xs.remove_prefix(1);
      while (ys.size() > 1 && ys[0] == '0') ys.remove_prefix(1);
      // With leading zeros gone, more digits means a larger number, and equal lengths compare
      // correctly as text. Nothing is converted, so identifiers too long for 64 bits still order
      // properly.
      if (auto c = xs.size() <=> ys.size(); c != 0) return c;
      if (int c = xs.compare(ys); c != 0)
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      // Separates equal numbers written differently: "2" comes before "02".
      if (auto c = x.size() <=> y.size(); c != 0) return c;
    } else if (int c = x.compare(y); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  return a.build.size() <=> b.build.size();
}

}  // namespace tovemark
