/*
 * Checks which event names pass, that each kind of target survives reading and writing, and which
 * listener and emission pairs match.
 */
#include "bridge/events.h"

#include <gtest/gtest.h>

namespace tovemark::bridge {
namespace {

TEST(EventName, FollowsTheRule) {
  // The escaped bytes are UTF-8 letters and a digit beyond ASCII, which pass like their ASCII
  // counterparts.
  for (const char* ok : {"", "single-instance", "tovemark://resize", "a_b/c:d", "caf\xC3\xA9",
                         "\xE6\x97\xA5\xE6\x9C\xAC", "\xD9\xA3"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  // \xFF is not valid UTF-8; the emoji is, but it is neither a letter nor a digit.
  for (const char* bad : {"a b", "a.b", "a*", "tab\t", "\xFF", "emoji\xF0\x9F\x98\x80"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(EventTarget, ReadsAndWritesEveryKind) {
  for (const char* text :
       {R"({"kind":"Any"})", R"({"kind":"App"})", R"({"kind":"AnyLabel","label":"main"})",
        R"({"kind":"Window","label":"main"})", R"({"kind":"Webview","label":"main"})",
        R"({"kind":"WebviewWindow","label":"main"})"}) {
    std::string error;
    auto t = EventTarget::from_json(nlohmann::json::parse(text), &error);
    ASSERT_TRUE(t) << text << error;
    // The texts compare equal because dump sorts members by name and adds no blanks, and "kind"
    // sorts before "label".
    EXPECT_EQ(t->to_json().dump(), text);
  }
  std::string error;
  EXPECT_FALSE(EventTarget::from_json(nlohmann::json::parse(R"({"kind":"Window"})"), &error));
  EXPECT_EQ(error, "missing field `label`");
  // A bare string is refused even when it spells a kind; a target must be an object.
  EXPECT_FALSE(EventTarget::from_json("Any", &error));
}

TEST(EventTarget, Matching) {
  using T = EventTarget;
  struct Case {
    T listener, emission;
    bool match;
  } cases[] = {
      {T::any(), T::window("x"), true},
      {T::window("main"), T::any(), true},
      {T::any_label("main"), T::window("main"), true},
      {T::window("main"), T::any_label("main"), true},
      {T::window("main"), T::window("other"), false},
      {T::window("main"), T::webview("main"), false},
      {T::webview_window("main"), T::webview("main"), true},
      {T::window("main"), T::webview_window("main"), true},
      {T{T::Kind::kApp, ""}, T::window("main"), false},
      {T{T::Kind::kApp, ""}, T{T::Kind::kApp, ""}, true},
  };
  // Prints both targets on a mismatch, since the cases have no names.
  for (const auto& c : cases)
    EXPECT_EQ(target_matches(c.listener, c.emission), c.match)
        << c.listener.to_json() << " <- " << c.emission.to_json();
}

}  // namespace
}  // namespace tovemark::bridge
