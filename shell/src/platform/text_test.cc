/*
 * Exercises the ASCII helpers at their edges: characters next to the letter ranges, UTF-8 bytes,
 * empty strings and embedded NULs. The wildcard cases sit in one table, and a failing row prints
 * its pattern and text. Each test builds its own data, so they can run in any order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovemark::platform {
namespace {

// "@" and "[" sit directly before "A" and after "Z", so a range check that is off by one would
// change them. The UTF-8 bytes of the accented letters must come back as they went in.
TEST(Text, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE: \xc3\x89t\xc3\xa9 Z[@"),
            "content-type: \xc3\x89t\xc3\xa9 z[@");
  EXPECT_TRUE(iequals("Accept-Encoding", "accept-ENCODING"));
  EXPECT_FALSE(iequals("accept", "accept-encoding"));
  EXPECT_FALSE(iequals("\xc3\x89", "\xc3\xa9"));  // not ASCII: compared as it is
  EXPECT_FALSE(iequals("[", "{"));                // 0x5b and 0x7b differ only by 0x20
  EXPECT_TRUE(istarts_with("Proxy-Authorization", "proxy-"));
  EXPECT_FALSE(istarts_with("prox", "proxy-"));
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim(" \t\r\n"), "");
  // Form feed is not among the default blanks; a caller that wants it stripped has to name it, as
  // the next check does.
  EXPECT_EQ(trim("\fa\f"), "\fa\f");
  EXPECT_EQ(trim("\fa\v", " \t\r\n\f\v"), "a");
}

TEST(Text, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    char any_one;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{
           {"*", "", 0, true},
           {"*", "anything", 0, true},
           {"*.example.test", "cdn.example.test", 0, true},
           {"*.example.test", "example.test", 0, false},
           {"a*b*c", "aXXbYYbZc", 0, true},  // back-tracks past the first "b"
           {"a*b*c", "aXXbYYbZ", 0, false},
           {"abc", "abcd", 0, false},
           {"**", "x", 0, true},
           {"*", "*x", 0, true},  // a "*" in the text is an ordinary character
           {"a*", "a*b", 0, true},
           {"a?c", "abc", 0, false},  // "?" is literal unless asked for
           {"a?c", "a?c", 0, true},
           {"a?c", "abc", '?', true},
           {"a?c", "ac", '?', false},
           {"main-?", "main-2", '?', true},
       }) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text, c.any_one), c.matches)
        << c.pattern << " / " << c.text;
  }
}

TEST(Text, TokensAndHeaderValues) {
  for (const char* token : {"GET", "x-release-branch", "!#$%&'*+-.^_`|~09azAZ"})
    EXPECT_TRUE(is_token(token)) << token;
  // The explicit length 4 keeps the NUL inside the view. Built from the literal alone, it would
  // end at "GET", which is a valid token.
  for (std::string_view bad :
       {std::string_view(""), std::string_view("a b"), std::string_view("a:b"),
        std::string_view("t\xc3\xa9"), std::string_view("GET\0", 4), std::string_view("a\"b")})
    EXPECT_FALSE(is_token(bad)) << bad;
  EXPECT_TRUE(is_header_value("text/html; q=0.9\t\xc3\xa9"));
  EXPECT_TRUE(is_header_value(""));
  for (std::string_view bad :
       {std::string_view("a\r\nb"), std::string_view("a\x7f"), std::string_view("a\0", 2)})
    EXPECT_FALSE(is_header_value(bad));
}

TEST(Text, HeadersLookUpWithoutRegardToCase) {
  std::vector<std::pair<std::string, std::string>> h{
      {"Content-Type", "text/plain"}, {"X-A", "1"}, {"x-a", "2"}};
  // Copies the value into an optional, so a missing header compares as nullopt and no null pointer
  // is dereferenced.
  auto value = [&](std::string_view name) {
    const std::string* v = find_header(h, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  };
  EXPECT_EQ(value("content-type"), "text/plain");
  EXPECT_EQ(value("X-a"), "1");  // the first of several
  EXPECT_EQ(value("X-B"), std::nullopt);
  // A name that is only a prefix of a header's name does not find it.
  EXPECT_EQ(value("Content-Typ"), std::nullopt);
}

}  // namespace
}  // namespace tovemark::platform
