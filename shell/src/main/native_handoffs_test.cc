/*
 * Checks the page command and the second-launch hand-off on an in-memory platform that records
 * window calls and evaluated scripts. Each Fixture builds a fresh app with the real ShellBridge
 * and the window "main", then clears the call log, so that a test sees only what it caused itself.
 * Commands go in through page_call or an "ipc" fetch, while hand-offs call on_second_instance
 * directly with a stream the test controls.
 */
#include "main/native_handoffs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bridge/shell_bridge.h"
#include "bridge/testing/page_call.h"
#include "main/testing/read_stream.h"
#include "platform/memory.h"
#include "window/window_services.h"

namespace tovemark {
namespace {

using main_testing::read_all;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An app built on the in-memory platform with the window "main" and its web view, as
// they exist once the loop is ready.
struct Fixture {
  // Declared before the app so that it is destroyed after it; the app is built on this platform.
  platform::MemoryPlatform p;
  std::unique_ptr<App> app;
  bridge::ShellBridge* bridge = nullptr;
  Fixture() {
    auto ctx = build_context(page_assets());
    auto shell_bridge = std::make_unique<bridge::ShellBridge>();
    // The raw pointer is taken before ownership moves into the builder, and it is usable only
    // while the bridge lives.
    bridge = shell_bridge.get();
    Builder b(std::move(shell_bridge), window::make_main_window_factory());
    b.commands(app_commands);
    app = std::move(b.build(p, *ctx)).value();
    EXPECT_TRUE(window::make_main_window_factory()->create(*app, *(*ctx)->window("main")));
    // Creating the window leaves entries in the log that would upset the exact call lists below.
    p.clear_calls();
  }
  platform::MemoryWindow& main() { return *p.window("main"); }
  // The page in "main" listens for the hand-off event; the scripts evaluated so far.
  size_t listen_for_handoffs() {
    // Listening comes before the returned count, so a test can compare against it and see only the
    // scripts its hand-off added.
    auto answers =
        call_with("plugin:event|listen",
                  {{"event", "single-instance"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    EXPECT_EQ(answers.size(), 1u);
    return p.webview("main")->evaluated_scripts().size();
  }
  // The page's call of `name` (answered at once: the program's commands are synchronous).
  std::vector<Answer> call(const std::string& name) { return call_with(name, Json::object()); }
  std::vector<Answer> call_with(const std::string& name, Json args) {
    // The answers are collected in a local that the callback refers to, so this helper suits only
    // commands that answer before page_call returns. An empty result means that no answer came.
    std::vector<Answer> answers;
    bridge::testing::page_call(*bridge, name, std::move(args),
                               [&](Answer a) { answers.push_back(std::move(a)); });
    return answers;
  }
};

// Matching is exact: case, blanks on either side, a missing or an extra letter all lead to an
// error answer and a hidden window. The fixture is rebuilt for each name so that one case cannot
// leave the window visible for the next.
TEST(HandleAppCommand, OnlyTheExactNameShowsTheWindow) {
  struct Case {
    const char* name;
    bool handled;
  } cases[] = {{"show_main_window", true},   {"Show_main_window", false},
               {"SHOW_MAIN_WINDOW", false},  {"show_main_window ", false},
               {" show_main_window", false}, {"show_main_windows", false},
               {"show_main_windo", false},   {"", false},
               {"plugin:window|show", false}};
  for (const auto& c : cases) {
    Fixture f;
    auto answers = f.call(c.name);
    EXPECT_EQ(f.main().is_visible(), c.handled) << c.name;
    ASSERT_EQ(answers.size(), 1u) << c.name;
    if (c.handled) {
      EXPECT_EQ(answers[0].kind, Answer::Kind::kJson);
      EXPECT_TRUE(answers[0].json.is_null());
    } else {
      EXPECT_TRUE(answers[0].is_error()) << c.name;
    }
  }
}

TEST(HandleAppCommand, UnknownNameReachesThePageAsNotFoundThroughTheBridge) {
  Fixture f;
  auto* view = f.p.webview("main");
  for (const char* name : {"show_main_window ", "Show_main_window", "show_main_windowx"}) {
    std::string encoded;
    // A blank must be percent-encoded to travel in the request's URI; the expected message holds
    // the decoded name, which shows that the bridge decodes it once more.
    for (char c : std::string(name)) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    auto res = view->fetch("ipc", bridge::testing::ipc_request(*f.bridge, encoded));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(std::string(res->body.begin(), res->body.end()),
              "\"Command " + std::string(name) + " not found\"");
  }
  EXPECT_FALSE(f.main().is_visible());
  auto ok = view->fetch("ipc", bridge::testing::ipc_request(*f.bridge, "show_main_window"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The command succeeds without a value, which the page receives as the JSON text null.
  EXPECT_EQ(std::string(ok->body.begin(), ok->body.end()), "null");
}

// The exact call list pins the order, show before focus, and that a second call repeats both steps
// instead of skipping a visible window.
TEST(ShowMainWindow, ShowsThenFocusesEveryTime) {
  Fixture f;
  show_main_window(*f.app, "main");
  show_main_window(*f.app, "main");  // already visible: still succeeds
  EXPECT_THAT(f.p.calls(), ElementsAre("window main: show", "window main: focus",
                                       "window main: show", "window main: focus"));
  EXPECT_TRUE(f.main().is_visible());
  EXPECT_TRUE(f.main().is_focused());
  EXPECT_FALSE(f.app->has_fatal());
}

// Showing does not restore a minimized window, and it does not get the focus either.
TEST(ShowMainWindow, MinimizedWindowStaysMinimized) {
  Fixture f;
  ASSERT_TRUE(f.main().show());
  ASSERT_TRUE(f.main().minimize());
  show_main_window(*f.app, "main");
  EXPECT_TRUE(f.main().is_minimized());
  EXPECT_FALSE(f.main().is_focused());
}

TEST(ShowMainWindow, FailuresAreFatal) {
  {
    Fixture f;
    // The show step fails first, so the log holds no focus call, and the command returns
    // Answer::later(), which leaves the list of answers empty.
    f.main().fail_operations("the event loop is gone");
    EXPECT_TRUE(f.call("show_main_window").empty());  // the process ends unanswered
    EXPECT_TRUE(f.app->has_fatal());
    EXPECT_THAT(f.p.calls(), ElementsAre("window main: show", "platform: quit 101"));  // no focus
  }
  {
    Fixture f;
    // The window is destroyed and also taken out of the app, so the lookup of "main" finds
    // nothing. The log is cleared in between to drop what the destruction recorded.
    ASSERT_TRUE(f.main().destroy());
    f.app->remove_window("main");
    f.p.clear_calls();
    show_main_window(*f.app, "main");
    EXPECT_TRUE(f.app->has_fatal());
  }
}

TEST(SecondInstancePayload, EncodesWithStandardEscaping) {
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string json;
  } cases[] = {
      {{"/opt/tovemark"}, "/home/u", R"({"args":["/opt/tovemark"],"cwd":"/home/u"})"},
      {{}, "", R"({"args":[],"cwd":""})"},
      {{"a\"b", "c\\d"}, "", R"({"args":["a\"b","c\\d"],"cwd":""})"},
      {{"\b\f\n\r\t"}, "x", R"({"args":["\b\f\n\r\t"],"cwd":"x"})"},
      {{std::string("\x01\x1f\x7f", 3), std::string(1, '\0')},
       "",
       "{\"args\":[\"\\u0001\\u001f\x7f\",\"\\u0000\"],\"cwd\":\"\"}"},
      {{"tovemark://sign-in?code=é€😀"},
       "/home/jö",
       R"({"args":["tovemark://sign-in?code=é€😀"],"cwd":"/home/jö"})"},
      {{"/", "tovemark://x?code=a&b=c d"},
       "C:\\Users",
       R"({"args":["/","tovemark://x?code=a&b=c d"],"cwd":"C:\\Users"})"},
      // Invalid UTF-8 becomes U+FFFD, one per maximal invalid prefix, so the event stays
      // valid JSON: a lone continuation byte, a truncated sequence, an encoded surrogate.
      {{"a\x80z", "\xE2\x82", "\xED\xA0\x80"}, "", R"({"args":["a�z","�","���"],"cwd":""})"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(encode_second_instance_payload({c.args, c.cwd}, out));
    EXPECT_EQ(out, c.json);
    // Whatever was escaped reads back as the same texts (valid UTF-8 input).
    auto parsed = Json::parse(out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << out;
    // The parsed object sorts its keys, so the order in the text itself is covered by the
    // comparison above.
    EXPECT_EQ(parsed.begin().key(), "args");
  }
  std::string out;
  ASSERT_TRUE(encode_second_instance_payload({{"q\"\\\n\x02é"}, "w"}, out));
  // A round trip through the parser: quote, backslash, newline, a control character and a
  // non-ASCII letter come back unchanged.
  EXPECT_EQ(Json::parse(out)["args"][0], "q\"\\\n\x02é");
}

// The record keeps the plain name beside its quoted form. The second name contains a quote, which
// shows that names are escaped like any other string.
TEST(SecondInstanceEvent, RecordHoldsNameEncodedNameAndPayload) {
  auto r = encode_second_instance_event("single-instance", {{"/p", "tovemark://a"}, "/c"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "single-instance");
  EXPECT_EQ(r->encoded_name, "\"single-instance\"");
  EXPECT_EQ(r->encoded_payload, R"({"args":["/p","tovemark://a"],"cwd":"/c"})");
  auto odd = encode_second_instance_event("a\"b", {});
  EXPECT_EQ(odd->encoded_name, R"("a\"b")");
}

TEST(OnSecondInstance, PrintsOneLineAndEmitsToEveryWebViewWithoutTouchingTheWindow) {
  // An unreadable working directory arrives as an empty string; the line then ends after the comma
  // and blank, and the event carries "cwd":"".
  for (std::string cwd : {std::string("/home/u"), std::string()}) {
    Fixture f;
    size_t before = f.listen_for_handoffs();
    f.p.clear_calls();
    std::FILE* out = std::tmpfile();
    on_second_instance(*f.app, {"/opt/tovemark/tovemark", "tovemark://sign-in?code=abc"}, cwd, out);
    EXPECT_EQ(read_all(out), "Tovemark, " + cwd + "\n");
    std::fclose(out);
    const auto& scripts = f.p.webview("main")->evaluated_scripts();
    // Exactly one more script than before means that the single web view got the event once.
    ASSERT_EQ(scripts.size(), before + 1);
    EXPECT_THAT(scripts.back(), HasSubstr("\"single-instance\""));
    EXPECT_THAT(
        scripts.back(),
        HasSubstr(R"({"args":["/opt/tovemark/tovemark","tovemark://sign-in?code=abc"],"cwd":")" +
                  cwd + "\"}"));
    EXPECT_TRUE(f.p.calls().empty());  // neither shown nor focused
    EXPECT_FALSE(f.main().is_visible());
    EXPECT_FALSE(f.app->has_fatal());
  }
}

// Both streams accept the text into their buffer, so the failure appears at the flush. A closed
// descriptor gives EBADF, which is tolerated, while /dev/full refuses the write with ENOSPC, which
// is fatal.
TEST(OnSecondInstance, MissingStandardOutputIsIgnoredOtherWriteFailuresAreFatal) {
  {
    Fixture f;
    size_t before = f.listen_for_handoffs();
    int fd = ::open("/dev/null", O_WRONLY);
    std::FILE* closed = ::fdopen(fd, "w");
    ::close(fd);  // the stream now has no file behind it (EBADF)
    on_second_instance(*f.app, {"/p"}, "/c", closed);
    EXPECT_FALSE(f.app->has_fatal());
    // The event still goes out after the ignored write failure.
    EXPECT_EQ(f.p.webview("main")->evaluated_scripts().size(), before + 1);
    std::fclose(closed);
  }
  {
    Fixture f;
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    on_second_instance(*f.app, {"/p"}, "/c", full);
    EXPECT_TRUE(f.app->has_fatal());
    std::fclose(full);
  }
}

// The line goes to a working temporary file, so the fatal error can only come from the emission.
// The page starts listening before its web view is marked destroyed, because listening needs a
// live one.
TEST(OnSecondInstance, FailedDeliveryIsFatal) {
  Fixture f;
  f.listen_for_handoffs();
  auto* view = f.p.webview("main");
  view->mark_destroyed();  // the web view can no longer evaluate scripts
  std::FILE* out = std::tmpfile();
  on_second_instance(*f.app, {"/p"}, "/c", out);
  std::fclose(out);
  EXPECT_TRUE(f.app->has_fatal());
}

}  // namespace
}  // namespace tovemark
