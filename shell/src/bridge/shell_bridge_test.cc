#include "bridge/shell_bridge.h"

#include <gtest/gtest.h>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "main/minimal_bridge.h"
#include "platform/memory.h"

namespace tovemark::bridge {
namespace {

// Stands in for the file-system service: records what it is handed.
class RecordingService : public tovemark::Service {
 public:
  std::string name() const override { return "fs"; }
  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    if (message.command != "read_file") return false;
    seen = message;
    Invoke inv = invoke_of(app, message);
    responder->resolve(arg<std::string>(inv, "path"));
    return true;
  }
  std::optional<InvokeMessage> seen;
};

struct Fixture {
  platform::MemoryPlatform p;
  std::unique_ptr<App> app;
  RecordingService* fs = nullptr;
  Fixture() {
    auto ctx = build_context(page_assets());
    Builder b;
    auto service = std::make_unique<RecordingService>();
    fs = service.get();
    b.service(std::move(service));
    app = std::move(b.build(p, *ctx)).value();
    BasicWindowFactory f;
    EXPECT_TRUE(f.create(*app, *(*ctx)->window("main")));
  }
  platform::MemoryWebView& view() { return *p.webview("main"); }
  platform::SchemeResponse post(const std::string& command, const std::string& body,
                                const std::string& origin = protocol::kAppOrigin) {
    platform::SchemeRequest r{"POST", "ipc://localhost/" + command,
                              {{"Content-Type", "application/json"},
                               {protocol::kInvokeKeyHeader, bridge_of(*app)->invoke_key()},
                               {"Origin", origin},
                               {protocol::kCallbackHeader, std::to_string(next++)},
                               {protocol::kErrorHeader, std::to_string(next++)}},
                              std::vector<uint8_t>(body.begin(), body.end()), "main"};
    auto res = view().fetch("ipc", r);
    EXPECT_TRUE(res);
    return res ? *res : platform::SchemeResponse{};
  }
  int next = 1;
};

std::string text(const platform::SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(ShellBridge, IsTheAppsBridgeAndPlacesItsScriptOnlyIntoAppDocuments) {
  Fixture f;
  ASSERT_NE(bridge_of(*f.app), nullptr);
  const auto& scripts = f.view().user_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].allowed_origins, std::vector<std::string>{"app://localhost"});
  EXPECT_NE(scripts[0].source.find(bridge_of(*f.app)->invoke_key()), std::string::npos);
  EXPECT_NE(scripts[0].source.find("window.top !== window"), std::string::npos);
}

TEST(ShellBridge, HandsServicesTheirCallWithScopes) {
  Fixture f;
  auto res = f.post("plugin%3Afs%7Cread_file", R"({"path":"notes.txt"})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(text(res), "\"notes.txt\"");
  ASSERT_TRUE(f.fs->seen);
  EXPECT_EQ(f.fs->seen->full_command, "plugin:fs|read_file");
  ASSERT_EQ(f.fs->seen->access.size(), 1u);
  EXPECT_EQ(f.fs->seen->access[0]["scope"]["allow"], Json::parse(R"([{"path":"$APPDATA/**"}])"));

  EXPECT_EQ(text(f.post("plugin%3Afs%7Cread_file", "{}")),
            "\"invalid args `path` for command `read_file`: command read_file missing required key path\"");
  EXPECT_EQ(text(f.post("plugin%3Afs%7Cwatch", "{}")), "\"Command watch not found\"");
  EXPECT_EQ(text(f.post("plugin%3Afs%7Cread_file", "{}", "http://localhost")),
            "\"Command plugin:fs|read_file not allowed by ACL\"");
}

TEST(ShellBridge, PostedMessagesAnswerByScript) {
  Fixture f;
  std::string key = bridge_of(*f.app)->invoke_key();
  f.view().post_message(R"({"cmd":"plugin:app|name","callback":5,"error":6,"payload":{},")" +
                        std::string(protocol::kInvokeKeyMember) + R"(":")" + key + "\"}");
  f.p.run_pending();
  ASSERT_FALSE(f.view().evaluated_scripts().empty());
  EXPECT_NE(f.view().evaluated_scripts().back().find(R"(f("Tovemark"))"), std::string::npos);
}

TEST(ShellBridge, NativeEventsReachOnlyListeningWebViews) {
  Fixture f;
  EmissionRecord record{"single-instance", "\"single-instance\"", R"({"args":[],"cwd":""})"};
  size_t before = f.view().evaluated_scripts().size();
  EXPECT_TRUE(f.app->bridge().emit(*f.app, record, std::nullopt));
  EXPECT_EQ(f.view().evaluated_scripts().size(), before);
  f.post("plugin%3Aevent%7Clisten", R"({"event":"single-instance","target":{"kind":"Any"},"handler":9})");
  f.p.run_pending();
  before = f.view().evaluated_scripts().size();
  EXPECT_TRUE(f.app->bridge().emit(*f.app, record, std::nullopt));
  ASSERT_EQ(f.view().evaluated_scripts().size(), before + 1);
  EXPECT_NE(f.view().evaluated_scripts().back().find(R"(payload:{"args":[],"cwd":""})"), std::string::npos);
  EmissionRecord bad{"bad name", "\"bad name\"", "null"};
  EXPECT_FALSE(f.app->bridge().emit(*f.app, bad, std::nullopt));
}

}  // namespace
}  // namespace tovemark::bridge
