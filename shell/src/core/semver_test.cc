/*
 * Checks parsing, printing and both orderings through the public SemVer functions. The ordering
 * tests walk chains of versions listed from lowest to highest and compare each neighbouring pair,
 * so a failure names the lower version of the pair.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

namespace tovemark {
namespace {

TEST(SemVer, ParsesAndPrintsValidVersions) {
  // The round trip covers a dash inside a pre-release identifier, a numeric zero identifier and a
  // long all-digit build identifier.
  for (const char* text : {"0.1.1-beta.29", "1.0.0", "1.2.3-alpha.1+build.5", "10.20.30-0.a-b",
                           "1.0.0+20130313144700"}) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v.is_ok()) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = SemVer::parse("0.1.1-beta.29");
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 1u);
  // The split into text "beta" and number 29 matters because numeric identifiers are compared by
  // value.
  ASSERT_EQ(v->pre.size(), 2u);
  EXPECT_EQ(std::get<std::string>(v->pre[0]), "beta");
  EXPECT_EQ(std::get<uint64_t>(v->pre[1]), 29u);
}

TEST(SemVer, RejectsInvalidVersions) {
  // Covers missing and surplus core parts, leading zeros, empty identifiers, characters outside
  // the allowed ASCII set, and a major number too large for 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                           "1.2.3-a..b", "v1.2.3", "1.2.3-é", "99999999999999999999.0.0"})
    EXPECT_FALSE(SemVer::parse(text).is_ok()) << text;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next, as the standard's example chain says.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(chain); ++i)
    EXPECT_LT(*SemVer::parse(chain[i]), *SemVer::parse(chain[i + 1])) << chain[i];
  // Uses compare rather than ==, since == also looks at the build metadata and would find these
  // two different.
  EXPECT_EQ(compare(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")),
            std::strong_ordering::equal);
}

TEST(SemVer, BuildMetadataBreaksTiesOnly) {
  // Each is lower than the next by compare_with_build; all have the same precedence.
  const char* chain[] = {"1.0.0",   "1.0.0+2",   "1.0.0+02", "1.0.0+10",
                         "1.0.0+a", "1.0.0+a.1", "1.0.0+b"};
  for (size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = *SemVer::parse(chain[i]), b = *SemVer::parse(chain[i + 1]);
    EXPECT_EQ(compare_with_build(a, b), std::strong_ordering::less) << chain[i];
    // Checking the swapped pair as well shows that the ordering is antisymmetric.
    EXPECT_EQ(compare_with_build(b, a), std::strong_ordering::greater) << chain[i];
    EXPECT_EQ(compare(a, b), std::strong_ordering::equal) << chain[i];
  }
  // Precedence comes first: a pre-release with build metadata stays below the release.
  EXPECT_EQ(compare_with_build(*SemVer::parse("1.0.0-rc.1+z"), *SemVer::parse("1.0.0")),
            std::strong_ordering::less);
}

}  // namespace
}  // namespace tovemark
