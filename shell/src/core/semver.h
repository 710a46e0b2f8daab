// Semantic Versioning 2.0.0 versions: parsing, printing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace tovemark {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Pre-release identifiers: numeric ones as numbers, others as text.
  std::vector<std::variant<uint64_t, std::string>> pre;
  std::vector<std::string> build;

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Precedence as the standard defines it (build metadata ignored).
  friend std::strong_ordering compare(const SemVer& a, const SemVer& b);
  friend bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
  friend bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
  // Precedence, then the build metadata as a final tie-break (identifiers one by one:
  // numeric ones numerically and below others, others as ASCII text, a shorter list
  // first): a total order in which only identical versions are equal.
  friend std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b);
  // Equal in every part, build metadata included.
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

}  // namespace tovemark
