/*
 * Checks the encoding against known text, its refusals and its limits, then the keys built from
 * it.
 */
#include "bridge/z85.h"

#include <gtest/gtest.h>

#include <set>

namespace tovemark::bridge {
namespace {

TEST(Z85, EncodesThePublishedTestVector) {
  // The first four bytes encode to "Hello" and the last four to "World", so both the byte order
  // and the order of groups are fixed here.
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), bytes);
}

TEST(Z85, RefusesLengthsThatAreNotWholeFrames) {
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  EXPECT_EQ(z85_decode("Hell"), std::nullopt);
  // Five characters long, so it passes the length check and fails on "~" alone.
  EXPECT_EQ(z85_decode("Hell~"), std::nullopt);  // not in the alphabet
  // One more than "%nSc0", the encoding of 0xFFFFFFFF, so it is the smallest value to be refused.
  EXPECT_EQ(z85_decode("%nSc1"), std::nullopt);  // above 2^32 - 1
}

TEST(Z85, RoundTripsExtremeValues) {
  std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78};
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  // A zero group still takes five characters; shortening it would shift the groups that follow.
  EXPECT_EQ(text->substr(0, 10), "00000%nSc0");
  EXPECT_EQ(z85_decode(*text), bytes);
}

TEST(InvokeKey, IsTwentyCharactersOfSixteenRandomBytes) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    std::string key = make_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    auto raw = z85_decode(key);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 16u);
    keys.insert(key);
  }
  // With 128 random bits per key, a repeat among 50 would point to a broken random source rather
  // than to chance.
  EXPECT_EQ(keys.size(), 50u);
}

TEST(InvokeKey, ComparisonNeedsEveryCharacter) {
  EXPECT_TRUE(keys_equal("abcdefghij", "abcdefghij"));
  EXPECT_FALSE(keys_equal("abcdefghij", "abcdefghiJ"));
  // The shared nine characters match, so only the length check can tell these apart.
  EXPECT_FALSE(keys_equal("abcdefghij", "abcdefghi"));
  EXPECT_FALSE(keys_equal("", "a"));
}

}  // namespace
}  // namespace tovemark::bridge
