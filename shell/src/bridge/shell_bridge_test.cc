/*
 * Runs the real command bridge inside an in-memory app with a recording service and checks what
 * web views and services observe. Requests enter either through the "ipc" scheme, which returns a
 * response, or as a posted message, which is answered by a script. The fixture builds the app and
 * creates the main window directly, without running the event loop, so tests pump the platform
 * themselves where an effect is queued. Refusals are proved twice: by the answer, and by the
 * service having recorded no call.
 */
#include "bridge/shell_bridge.h"

#include <gtest/gtest.h>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "bridge/testing/page_call.h"
#include "platform/memory.h"
#include "window/window_services.h"

namespace tovemark::bridge {
namespace {

// Stands in for the file-system service: records what it is handed.
class RecordingService : public tovemark::Service {
 public:
  RecordingService() : Service("fs") {
    add_command("read_file", Mode::kSync, [this](Invoke& inv) {
      // Recorded before the argument is read, so a call that then fails for want of "path" is
      // recorded as well.
      seen = inv;
      return Answer::ok(arg<std::string>(inv, "path"));
    });
  }
  // Empty until a call gets past the bridge's checks; tests read that emptiness as proof that the
  // service was never reached.
  std::optional<Invoke> seen;
};

// The order of members matters: the app holds a reference to the platform, so `p` is declared
// first and destroyed last. `fs` and `bridge` are plain pointers to objects the app owns and are
// valid as long as the app is.
struct Fixture {
  platform::MemoryPlatform p;
  std::unique_ptr<App> app;
  RecordingService* fs = nullptr;
  ShellBridge* bridge = nullptr;
  Fixture() {
    auto ctx = build_context(page_assets());
    auto shell_bridge = std::make_unique<ShellBridge>();
    // Taken before the move below, which leaves the unique_ptr empty.
    bridge = shell_bridge.get();
    Builder b(std::move(shell_bridge), window::make_main_window_factory());
    auto service = std::make_unique<RecordingService>();
    fs = service.get();
    b.service(std::move(service));
    app = std::move(b.build(p, *ctx)).value();
    // Builder::build creates no windows, as that happens inside the event loop started by
    // Builder::run. The fixture therefore calls a factory itself to get the "main" web view.
    EXPECT_TRUE(window::make_main_window_factory()->create(*app, *(*ctx)->window("main")));
  }
  platform::MemoryWebView& view() { return *p.webview("main"); }
  // Sends a correctly keyed request and changes just its Origin header, so a refusal for a foreign
  // origin cannot be due to the key.
  platform::SchemeResponse post(const std::string& command, const std::string& body,
                                const std::string& origin = protocol::kAppOrigin) {
    platform::SchemeRequest r = testing::ipc_request(*bridge, command, body);
    for (auto& [name, value] : r.headers)
      if (name == "Origin") value = origin;
    auto res = view().fetch("ipc", r);
    EXPECT_TRUE(res);
    // Without an answer the test is already marked as failed; the empty response lets the caller's
    // comparisons fail too instead of dereferencing nothing.
    return res ? *res : platform::SchemeResponse{};
  }
};

std::string text(const platform::SchemeResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

TEST(ShellBridge, IsTheAppsBridgeAndPlacesItsScriptOnlyIntoAppDocuments) {
  Fixture f;
  const auto& scripts = f.view().user_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].allowed_origins, std::vector<std::string>{"app://localhost"});
  // The script carries the run's invoke key, which is why the origins it is placed into must be
  // limited to the app's own.
  EXPECT_NE(scripts[0].source.find(f.bridge->core().invoke_key()), std::string::npos);
  EXPECT_NE(scripts[0].source.find("window.top !== window"), std::string::npos);
}

TEST(ShellBridge, HandsServicesTheirCallWithScopes) {
  Fixture f;
  // The command travels percent-encoded in the path: "%3A" is ":" and "%7C" is "|", giving
  // "plugin:fs|read_file". The service then sees the bare "read_file".
  auto res = f.post("plugin%3Afs%7Cread_file", R"({"path":"notes.txt"})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(text(res), "\"notes.txt\"");
  ASSERT_TRUE(f.fs->seen);
  EXPECT_EQ(f.fs->seen->command, "read_file");
  // The head was read by the screening; the call still carries every request header.
  const std::string* origin = find_header(f.fs->seen->headers, "Origin");
  ASSERT_TRUE(origin);
  EXPECT_EQ(*origin, protocol::kAppOrigin);
  EXPECT_TRUE(find_header(f.fs->seen->headers, protocol::kInvokeKeyHeader));
  ASSERT_EQ(f.fs->seen->access_list().size(), 1u);
  EXPECT_EQ(f.fs->seen->access_list()[0]["scope"]["allow"],
            Json::parse(R"([{"path":"$APPDATA/**"}])"));

  EXPECT_EQ(text(f.post("plugin%3Afs%7Cread_file", "{}")),
            "\"invalid args `path` for command `read_file`: command read_file missing required key "
            "path\"");
  // This command passes the access check but the service has not added it, so the answer is "not
  // found" rather than "not allowed".
  EXPECT_EQ(text(f.post("plugin%3Afs%7Cwatch", "{}")), "\"Command watch not found\"");
  EXPECT_EQ(text(f.post("plugin%3Afs%7Cread_file", "{}", "http://localhost")),
            "\"Command plugin:fs|read_file not allowed by ACL\"");
}

// The key is checked from the headers before the body is read; a large body is refused with a
// clear answer, and one below the limit is read on the worker pool and still answered.
TEST(ShellBridge, ScreensTheHeadBeforeTheBodyIsRead) {
  Fixture f;
  // Builds a complete request and swaps in the given key, leaving the other headers as a page
  // would send them.
  auto with_key = [&](std::string key, std::string body) {
    platform::SchemeRequest r = testing::ipc_request(*f.bridge, "plugin%3Afs%7Cread_file", body);
    for (auto& [name, value] : r.headers)
      if (name == protocol::kInvokeKeyHeader) value = key;
    return r;
  };
  const std::string key = f.bridge->core().invoke_key();
  // The JSON around the filler adds 11 characters, so the body is kMaxIpcBody + 11 bytes long,
  // just over the limit.
  const std::string huge = R"({"path":")" + std::string(kMaxIpcBody, 'x') + "\"}";
  ::testing::internal::CaptureStderr();
  // A wrong key gets no answer at all, so the fetch has to run into its time limit, kept short
  // here. The body is also too large, yet the log names the key, which shows that the key is
  // checked first.
  EXPECT_FALSE(f.view().fetch("ipc", with_key("made-up", huge), std::chrono::milliseconds(100)));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("wrong invoke key"), std::string::npos);
  EXPECT_FALSE(f.fs->seen);

  // The same body with the right key gets as far as the size check and is answered.
  auto res = f.view().fetch("ipc", with_key(key, huge));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(text(*res), "request body larger than 64 MiB");
  EXPECT_FALSE(f.fs->seen);

  const std::string large = R"({"path":")" + std::string(kWorkerParseFrom, 'y') + "\"}";
  res = f.view().fetch("ipc", with_key(key, large));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The answer is the path as a JSON string: the filler needs no escaping, so only the two quotes
  // are added.
  EXPECT_EQ(text(*res).size(), kWorkerParseFrom + 2);
  // A malformed head is answered without its body.
  auto bad = with_key(key, "{}");
  // The key stays right and the body small, so the callback header alone accounts for the 400.
  for (auto& [name, value] : bad.headers)
    if (name == protocol::kCallbackHeader) value = "x";
  res = f.view().fetch("ipc", bad);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

TEST(ShellBridge, PostedMessagesAnswerByScript) {
  Fixture f;
  std::string key = f.bridge->core().invoke_key();
  // A posted message has no headers, so the key and both callback ids are members of the JSON. The
  // key can be pasted in unescaped because the Z85 alphabet has neither a quote nor a backslash.
  f.view().post_message(R"({"cmd":"plugin:app|name","callback":5,"error":6,"payload":{},")" +
                        std::string(protocol::kInvokeKeyMember) + R"(":")" + key + "\"}");
  f.p.run_pending();
  ASSERT_FALSE(f.view().evaluated_scripts().empty());
  // The answer names id 5, the success callback; 6 is the one given for errors.
  EXPECT_EQ(f.view().evaluated_scripts().back(),
            std::string(protocol::kBridgeObject) + ".answer([5,\"Tovemark\"])");
}

TEST(ShellBridge, NativeEventsReachOnlyListeningWebViews) {
  Fixture f;
  EmissionRecord record{"single-instance", "\"single-instance\"", R"({"args":[],"cwd":""})"};
  size_t before = f.view().evaluated_scripts().size();
  // Having no listener is not an error: the emission succeeds and evaluates nothing.
  EXPECT_TRUE(f.app->bridge().emit(*f.app, record, std::nullopt));
  EXPECT_EQ(f.view().evaluated_scripts().size(), before);
  f.post("plugin%3Aevent%7Clisten",
         R"({"event":"single-instance","target":{"kind":"Any"},"handler":9})");
  f.p.run_pending();
  // Counted afresh, since handling the listen call may itself have evaluated scripts.
  before = f.view().evaluated_scripts().size();
  EXPECT_TRUE(f.app->bridge().emit(*f.app, record, std::nullopt));
  ASSERT_EQ(f.view().evaluated_scripts().size(), before + 1);
  EXPECT_NE(f.view().evaluated_scripts().back().find(R"(payload:{"args":[],"cwd":""})"),
            std::string::npos);
  // The space in the name is enough to make the emission fail.
  EmissionRecord bad{"bad name", "\"bad name\"", "null"};
  EXPECT_FALSE(f.app->bridge().emit(*f.app, bad, std::nullopt));
}

}  // namespace
}  // namespace tovemark::bridge
