/*
 * Checks reading a manifest body and picking a package from the result, with the bodies written
 * inline. One test runs a table of bodies, each expecting either a version or the start of an
 * error text. The other reads two accepted manifests, one of each form, and asks them for packages
 * by platform key.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace tovemark::update {
namespace {

// The "not json: " prefix lets a table row tell NotJson from BadRelease; a release that was read
// gives an empty string.
std::string error_of(const ManifestRead& r) {
  if (auto* e = std::get_if<NotJson>(&r)) return "not json: " + e->message;
  if (auto* e = std::get_if<BadRelease>(&r)) return e->message;
  return "";
}

// The rows pin the rules of the reader: "vv0.2.0" loses both leading letters and reads as 0.2.0,
// while "V0.2.0" keeps its capital and is refused. The row with neither url nor signature expects
// the url error, which fixes the order of those two checks.
TEST(Manifest, ReadsVersionsAndBothForms) {
  struct Case {
    const char* body;
    const char* version;  // read as; nullptr: an error
    const char* error;    // the error text (prefix) when refused
  } cases[] = {
      {R"({"version":"0.2.0","url":"https://h/p","signature":"s"})", "0.2.0", nullptr},
      {R"({"version":"v0.2.0","url":"https://h/p","signature":"s"})", "0.2.0", nullptr},
      {R"({"version":"vv0.2.0","url":"https://h/p","signature":"s"})", "0.2.0", nullptr},
      {R"({"name":"0.2.0","url":"https://h/p","signature":"s"})", "0.2.0", nullptr},
      {R"({"version":"V0.2.0","url":"https://h/p","signature":"s"})", nullptr,
       "invalid semantic version"},
      {R"({"version":"0.2","url":"https://h/p","signature":"s"})", nullptr,
       "invalid semantic version"},
      {R"({"version":"0.2.0","name":"0.2.0","url":"https://h/p","signature":"s"})", nullptr,
       "duplicate field `version`"},
      {R"({"version":"0.2.0","version":"0.3.0","url":"https://h/p","signature":"s"})", nullptr,
       "duplicate field `version`"},
      {R"({"version":"0.2.0","url":"https://h/p","url":"https://h/q","signature":"s"})", nullptr,
       "duplicate field `url`"},
      {R"({"version":"0.2.0","platforms":{"w":{"url":"https://h/p","signature":"s","signature":"t"}}})",
       nullptr, "duplicate field `signature`"},
      // Unknown keys may repeat; so may the keys of an unrelated nested object.
      {R"({"version":"0.2.0","x":1,"x":2,"meta":{"url":1,"url":2},"url":"https://h/p","signature":"s"})",
       "0.2.0", nullptr},
      {R"({"url":"https://h/p","signature":"s"})", nullptr, "missing field `version`"},
      {R"({"version":2,"url":"https://h/p","signature":"s"})", nullptr,
       "invalid type: integer `2`, expected a string"},
      {R"({"version":"0.2.0","signature":"s"})", nullptr,
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"https://h/p"})", nullptr,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.2.0"})", nullptr, "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"not a url","signature":"s"})", nullptr, "invalid URL"},
      {R"({"version":"0.2.0","pub_date":"yesterday","url":"https://h/p","signature":"s"})", nullptr,
       "invalid value for `pub_date`: "},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"signature":"s"}}})", nullptr,
       "missing field `url`"},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://h/p"}}})", nullptr,
       "missing field `signature`"},
      {R"({"version":"0.2.0","platforms":[]})", nullptr, "invalid type: sequence, expected a map"},
      {R"([1])", nullptr, "invalid type: sequence"},
      {R"({"version":)", nullptr, "not json: error decoding response body: "},
      {"", nullptr, "not json: error decoding response body"},
      {"<html>", nullptr, "not json: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ManifestRead r = read_manifest(c.body);
    if (c.version) {
      auto* release = std::get_if<RemoteRelease>(&r);
      // Must stop the test here on a refusal, since the next line dereferences the pointer.
      ASSERT_NE(release, nullptr) << error_of(r);
      EXPECT_EQ(release->version.to_string(), c.version);
    } else {
      std::string e = error_of(r);
      // rfind with position 0 matches only at the start, so this is a prefix test. If a body meant
      // to be refused is accepted, e is empty and the row's error cannot match it.
      EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
    }
  }
}

// The top-level package and the platform entries carry different values, so the result shows which
// one was used.
TEST(Manifest, PlatformsWinOverTheTopLevelPackage) {
  ManifestRead r =
      read_manifest(R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-12-16T10:00:00Z",
    "url":"https://top/p","signature":"top",
    "platforms":{"windows-x86_64":{"url":"https://win/p","signature":"win"},
                 "linux-x86_64":{"url":"https://lin/p","signature":"lin"}}})");
  // std::get throws when the body was refused, which fails the test.
  auto& release = std::get<RemoteRelease>(r);
  EXPECT_EQ(release.notes, "Fixes");
  EXPECT_EQ(release.pub_date->to_string(), "2026-12-16 10:00:00.0 +00:00:00");
  auto win = package_for(release, "windows-x86_64");
  ASSERT_TRUE(win);
  EXPECT_EQ(win->url, "https://win/p");
  EXPECT_EQ(win->signature, "win");
  // Even with a top-level url present, an unlisted platform is an error and does not fall back to
  // it.
  auto missing = package_for(release, "darwin-aarch64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "the platform `darwin-aarch64` was not found on the response `platforms` object");

  // std::get on the temporary gives a reference into it; plain auto moves the release out, so it
  // outlives this statement.
  auto single = std::get<RemoteRelease>(
      read_manifest(R"({"version":"0.2.0","url":"https://top/p","signature":"top","notes":null})"));
  EXPECT_FALSE(single.notes);
  // Without platforms the key is not looked at, so one that names no platform still gets the
  // package.
  EXPECT_EQ(package_for(single, "anything")->url, "https://top/p");
}

}  // namespace
}  // namespace tovemark::update
