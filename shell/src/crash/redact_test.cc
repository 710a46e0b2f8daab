/*
 * Checks the marker's placement in plain text, inside JSON and for the arguments that carry
 * sign-in links.
 */
#include "crash/redact.h"

#include <gtest/gtest.h>

namespace tovemark::crash {
namespace {

TEST(Redact, Texts) {
  const std::vector<std::string> secrets = {"s3cr3t-token"};
  struct Case {
    const char* in;
    const char* out;
  };
  // The cases cover plain and percent-escaped separators, any letter case, the characters that end
  // a value, and near misses such as "barcode" and "codex" that must stay.
  const Case cases[] = {
      {"tovemark://auth?code=abc123&state=x", "tovemark://auth?code=[Filtered]&state=x"},
      {"https://h/cb#code=abc", "https://h/cb#code=[Filtered]"},
      {"https://h/cb?a=1&CODE=a%2Fb%26next=1", "https://h/cb?a=1&CODE=[Filtered]%26next=1"},
      {"https%3A%2F%2Fh%3Fcode%3Dabc%26x", "https%3A%2F%2Fh%3Fcode%3D[Filtered]%26x"},
      {"\"tovemark://x?code=abc\" next", "\"tovemark://x?code=[Filtered]\" next"},
      {"barcode=1 ?codex=2", "barcode=1 ?codex=2"},
      {"Authorization: Bearer abc.def, next", "Authorization: Bearer [Filtered], next"},
      {"bearer\tq", "bearer\t[Filtered]"},
      {"saw s3cr3t-token twice: s3cr3t-token", "saw [Filtered] twice: [Filtered]"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.in, secrets), c.out) << c.in;
}

TEST(Redact, AuthorizationMembersAndPairsAnywhere) {
  // The pairs are built with Json::array because a braced list of string and value pairs would
  // turn into an object, which would test the member rule instead of the pair rule.
  Json in = {{"request", {{"headers", {{"AUTHORIZATION", "Basic xyz"}, {"Accept", "*/*"}}}}},
             {"list", Json::array({Json::array({"authorization", "t"}), Json::array({"a", "b"})})},
             {"n", 5}};
  Json out = redact(in, {});
  EXPECT_EQ(out["request"]["headers"]["AUTHORIZATION"], "[Filtered]");
  EXPECT_EQ(out["request"]["headers"]["Accept"], "*/*");
  EXPECT_EQ(out["list"][0][1], "[Filtered]");
  EXPECT_EQ(out["list"][1][1], "b");
  EXPECT_EQ(out["n"], 5);
}

TEST(Redact, SecretsOfSignInLinks) {
  // Only the argument with the app's own scheme counts; the option and the https link also contain
  // "code=" and are passed over.
  EXPECT_EQ(link_secrets({"/usr/bin/tovemark", "tovemark://auth?code=tok_1234&x=1", "--code=nope",
                          "https://h/?code=other"}),
            (std::vector<std::string>{"tok_1234"}));
}

}  // namespace
}  // namespace tovemark::crash
