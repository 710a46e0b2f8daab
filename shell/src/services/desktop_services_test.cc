/*
 * Runs the shell, clipboard and process services inside a test app and checks them from both ends:
 * the answer or error text a command gets, and what the fake platform `p_` recorded while it ran.
 * The fixture registers the three services beside a probe that takes the name "single-instance",
 * and the tests then send commands by name. Recorded state such as opened links and the call log
 * stays from one call to the next, so it is cleared before a check that counts on it.
 */
#include "services/desktop_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "services/testing/service_app_test.h"

namespace tovemark::services {
namespace {

namespace stdfs = std::filesystem;

// A service standing in for the single-instance one: reports its exit notices.
class ReleaseProbe : public Service {
 public:
  explicit ReleaseProbe(std::function<void()> on_release)
      : Service("single-instance"), on_release_(std::move(on_release)) {}
  // Runs the callback inside the notice itself, so it sees the platform as it stands at that
  // moment.
  void on_exit(App&) override { on_release_(); }

 private:
  std::function<void()> on_release_;
};

class DesktopServicesTest : public testing::ServiceAppTest {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/desktop-services-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    // Set before the app starts. The restart test expects them back: the first entry as the
    // program, the others as its arguments.
    p_.args = {"/opt/tovemark/tovemark", "--flag", "tovemark://x"};
    p_.cwd = "/home/user/work";
    start([this](Builder& b) {
      b.service(make_process_service());
      b.service(std::make_unique<ReleaseProbe>([this] {
        // Noting how many processes had been spawned by now lets a test prove the order of release
        // and spawn, not just that both happened.
        ++single_instance_exits_;
        spawned_at_release_ = p_.spawned.size();
      }));
      b.service(make_clipboard_service());
      b.service(make_shell_service());
    });
  }
  void TearDown() override {
    // The base teardown goes first, so the folder is still there while it runs.
    ServiceAppTest::TearDown();
    stdfs::remove_all(root_);
  }

  int single_instance_exits_ = 0;
  // Starts at a value no test expects, so a notice that never came cannot pass for 0, "nothing
  // spawned yet".
  size_t spawned_at_release_ = 99;
};

TEST_F(DesktopServicesTest, OpenHandsOnlyWebMailAndPhoneLinksToTheSystem) {
  struct Case {
    std::string path;
    bool opened;
  };
  // The scheme counts in any letter case. The web schemes need "//" after the colon, so
  // "https:example.test" is refused, while mailto and tel work without it.
  const Case cases[] = {
      {"https://app.example.test/sign-in?x=1", true},
      {"http://example.test", true},
      {"mailto:help@example.test", true},
      {"mailto://help@example.test", true},
      {"tel:+441234", true},
      {"HTTPS://EXAMPLE.TEST/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"ftp://example.test/x", false},
      {"--help", false},
      {"https:example.test", false},
  };
  for (const auto& c : cases) {
    p_.opened_uris.clear();
    auto r = call("plugin:shell|open", {{"path", c.path}});
    if (c.opened) {
      EXPECT_TRUE(r.json().is_null()) << c.path << ": " << r.error();
      EXPECT_EQ(p_.opened_uris, std::vector<std::string>{c.path}) << "handed over unchanged";
    } else {
      EXPECT_EQ(r.error(),
                "Scoped shell IO error: only http, https, mailto and tel links are opened")
          << c.path;
      EXPECT_TRUE(p_.opened_uris.empty()) << c.path;
    }
  }
  // Cleared once for the three bad calls that follow; the emptiness check after them shows that
  // none reached the system.
  p_.opened_uris.clear();
  // "firefox" is a known value of `with` and is refused by the service, while "sh" below already
  // fails when the arguments are read.
  EXPECT_EQ(call("plugin:shell|open", {{"path", "https://x.test"}, {"with", "firefox"}}).error(),
            "Scoped shell IO error: opening with a chosen program is not allowed");
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://x.test"}, {"with", "sh"}})
                  .error()
                  .starts_with("invalid args `with` for command `open`: unknown variant `sh`"));
  EXPECT_EQ(call("plugin:shell|open", Json::object()).error(),
            "invalid args `path` for command `open`: command open missing required key path");
  EXPECT_TRUE(p_.opened_uris.empty());
  // The system's own error text comes back behind the same prefix as the service's refusals.
  p_.open_uri_error = "No application is registered as handling this file";
  EXPECT_EQ(call("plugin:shell|open", {{"path", "tel:1"}}).error(),
            "Scoped shell IO error: No application is registered as handling this file");
}

TEST_F(DesktopServicesTest, EveryPageGetsTheLinkScript) {
  auto* webview = p_.webview("main");
  ASSERT_NE(webview, nullptr);
  bool found = false;
  // The link script may be only a part of a larger source, so its text is searched for instead of
  // compared whole.
  for (const auto& s : webview->user_scripts())
    if (s.source.find(link_click_script()) != std::string::npos) {
      found = true;
      EXPECT_EQ(s.allowed_origins, std::vector<std::string>{"app://localhost"});
    }
  EXPECT_TRUE(found);
}

TEST_F(DesktopServicesTest, ClipboardWriteText) {
  // Empty text is a valid write that leaves an empty clipboard; only a missing key is an error.
  for (std::string text : {"https://app.example.test/sign-in", "", "Ünïcödé 漢字 🎉"}) {
    auto r = call("plugin:clipboard-manager|write_text", {{"text", text}, {"label", "ignored"}});
    EXPECT_TRUE(r.json().is_null()) << r.error();
    EXPECT_EQ(p_.clipboard, text);
  }
  EXPECT_EQ(
      call("plugin:clipboard-manager|write_text", Json::object()).error(),
      "invalid args `text` for command `write_text`: command write_text missing required key text");
  EXPECT_EQ(call("plugin:clipboard-manager|read_text", Json::object()).error(),
            "Command plugin:clipboard-manager|read_text not allowed by ACL");
}

// Another program holding the clipboard: six attempts in all, then the error; the
// clipboard keeps what it had.
TEST_F(DesktopServicesTest, ClipboardWriteTextTriesSixTimes) {
  // Counts every try to set the clipboard, whether it got through or not.
  auto attempts = [&] {
    auto calls = p_.calls();
    return std::count(calls.begin(), calls.end(), "clipboard: set");
  };
  p_.clipboard = "before";
  // Five busy answers use up five attempts and the sixth succeeds. With 7 below, all six attempts
  // fail and "sixth" stays on the clipboard.
  p_.clipboard_busy = 5;
  p_.clear_calls();
  EXPECT_TRUE(call("plugin:clipboard-manager|write_text", {{"text", "sixth"}}).json().is_null());
  EXPECT_EQ(attempts(), 6);
  EXPECT_EQ(p_.clipboard, "sixth");

  p_.clipboard_busy = 7;
  p_.clear_calls();
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "never"}}).error(),
            "The native clipboard is not accessible due to being held by an other party.");
  EXPECT_EQ(attempts(), 6);
  EXPECT_EQ(p_.clipboard, "sixth");
}

TEST_F(DesktopServicesTest, ExitAnswersAndEndsTheLoopWithTheCode) {
  auto r = call("plugin:process|exit", {{"code", 3}});
  EXPECT_TRUE(r.json().is_null()) << r.error();
  // The answer can arrive before the loop has ended, so the quit code is waited for.
  ASSERT_TRUE(p_.run_until([&] { return p_.quit_code().has_value(); }));
  EXPECT_EQ(p_.quit_code(), 3);
  EXPECT_TRUE(p_.exit_now_codes.empty()) << "a normal quit, with the services' exit work";
  EXPECT_TRUE(call("plugin:process|exit", {{"code", "x"}})
                  .error()
                  .starts_with("invalid args `code` for command `exit`"));
}

TEST_F(DesktopServicesTest, RestartLetsGoOfTheSingleInstanceThenStartsTheNewCopy) {
  // Sent with a callback instead of `call`, which hands back an answer; here the callback running
  // at all is the failure.
  caller_->send("plugin:process|restart", Json::object(), {},
                [](testing::CallResult) { ADD_FAILURE() << "restart never answers"; });
  ASSERT_EQ(p_.spawned.size(), 1u);
  EXPECT_EQ(p_.spawned[0].program, "/opt/tovemark/tovemark");
  // Three start arguments become one program and two arguments: the program's own path is not
  // passed twice.
  EXPECT_EQ(p_.spawned[0].args, (std::vector<std::string>{"--flag", "tovemark://x"}));
  EXPECT_EQ(p_.spawned[0].cwd, "/home/user/work");
  EXPECT_EQ(single_instance_exits_, 1);
  EXPECT_EQ(spawned_at_release_, 0u) << "released before the new copy starts";
  EXPECT_EQ(p_.exit_now_codes, std::vector<int>{0});
  EXPECT_FALSE(p_.quit_code()) << "no normal shutdown: the window state is not saved";
}

}  // namespace
}  // namespace tovemark::services
